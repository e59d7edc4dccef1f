// The memory bus: mirrors, region ends, mod windows, the cache-control word and cache isolation,
// I/O lanes to each device (recording fakes), I_STAT and I_MASK, store filters and the BIOS file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/diag/debug_server.h"
#include "runtime/overlay/overlay_loader.h"
#include "tests/core/core_fixture.h"

namespace core_test {
namespace {

// Adds nothing to CoreTest; it gives these tests a suite name and LaneTest a base.
class BusTest : public CoreTest {};

TEST_F(BusTest, RamMirrorsAreOneSite)
{
    psx_write_word(0x80000010, 0xCAFEF00D);
    // RAM is 2 MiB, so after the segment is removed only the low 21 bits pick the byte: 0x00600010
    // and 0x00200010 both fold to 0x10.
    for (uint32_t address : {0x80000010u, 0xA0000010u, 0x00200010u, 0x20000010u, 0x00600010u})
        EXPECT_EQ(psx_read_word(address), 0xCAFEF00Du) << std::hex << address;
    // Little-endian order: offset 2 holds the upper half 0xCAFE and offset 1 holds 0xF0, the
    // second byte of 0xF00D.
    EXPECT_EQ(psx_read_half(0x80000012), 0xCAFEu);
    EXPECT_EQ(psx_read_byte(0x80000011), 0xF0u);
}

TEST_F(BusTest, MisalignedAccessesAtTheEndOfAnArrayStayInsideIt)
{
    // RAM wraps to its first bytes; the scratchpad and the ROM to theirs.
    psx_write_word(0x80000000, 0x44332211);
    // Puts 0xAA and 0xBB into the last two bytes of RAM. The word read there goes on with bytes 0
    // and 1, which are 0x11 and 0x22, and gives 0x2211BBAA.
    psx_write_half(0x801FFFFE, 0xBBAA);
    EXPECT_EQ(psx_read_word(0x801FFFFE), 0x2211BBAAu);
    // Only the low byte 0x04 fits at the end. The other three wrap to offsets 0 to 2, and offset 3
    // keeps its 0x44.
    psx_write_word(0x801FFFFF, 0x01020304);
    EXPECT_EQ(psx_read_byte(0x801FFFFF), 0x04u);
    EXPECT_EQ(psx_read_word(0x80000000), 0x44010203u);
    // These loaders take an offset into RAM in place of a bus address, and wrap in the same way.
    // From 0x1FFFFD the bytes are 0x00, 0xAA, 0x04 and then 0x03 from the start.
    EXPECT_EQ(memory_ram_load_word(0x1FFFFD), 0x0304AA00u);
    EXPECT_EQ(memory_ram_load_half(0x1FFFFF), 0x0304u);

    psx_write_word(0x1F800000, 0x11111111);
    // The scratchpad is 1 KiB, so two bytes fit at 0x3FE and 0xCC and 0xDD land at its start, over
    // the earlier 0x11 bytes.
    psx_write_word(0x1F8003FE, 0xDDCCBBAA);
    EXPECT_EQ(psx_read_word(0x1F8003FE), 0xDDCCBBAAu);
    EXPECT_EQ(psx_read_half(0x1F800000), 0xDDCCu);

    EXPECT_EQ(psx_read_word(0xBFC7FFFE), 0u);
}

TEST_F(BusTest, UnmappedRegionsAndTheCacheControlWord)
{
    // The first address after the scratchpad. Unmapped places do not all answer alike: this one
    // reads as 0, whereas the expansion area further down reads as all ones.
    EXPECT_EQ(psx_read_word(0x1F800400), 0u);
    EXPECT_EQ(psx_read_word(0x1FC80000), 0u);
    EXPECT_EQ(psx_read_word(0x1F400000), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_byte(0x1F400000), 0xFFu);
    EXPECT_EQ(psx_read_word(0x1E000000), 0u);

    psx_write_word(0xFFFE0130, 0x1E988);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x1E988u);
    // The counter runs for the whole process, so only its growth is checked. Just a word access
    // sees the cache-control register; the halfword and the byte read answer 0 and are both
    // counted as ignored.
    const uint64_t ignored = g_kseg2_ignored_reads;
    EXPECT_EQ(psx_read_half(0xFFFE0130), 0u);
    EXPECT_EQ(psx_read_byte(0xFFFE0130), 0u);
    EXPECT_EQ(g_kseg2_ignored_reads, ignored + 2);
}

TEST_F(BusTest, IsolatedCacheDropsEveryStoreButTheCacheControlWord)
{
    psx_write_word(0x80001000, 0x12345678);
    // Bit 16 of the status register isolates the cache. From here on stores must not reach RAM.
    cpu_.cop0[kPsxCop0Sr] |= 1u << 16;
    const uint64_t stores = g_guest_store_count;
    psx_write_word(0x80001000, 0);
    psx_write_half(0x80001000, 0);
    psx_write_byte(0x80001000, 0);
    psx_write_word(0xFFFE0130, 0x804);
    // All four stores are counted, including the three that isolation drops.
    EXPECT_EQ(g_guest_store_count, stores + 4);
    EXPECT_EQ(psx_read_word(0x80001000), 0x12345678u);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
    cpu_.cop0[kPsxCop0Sr] = 0;
}

// The store hook is a lambda without captures, so its list has to be reachable from outside the
// test body. A static inside a function provides that, and it keeps its contents between tests.
std::vector<std::pair<uint32_t, uint32_t>>& flushed_stores()
{
    static std::vector<std::pair<uint32_t, uint32_t>> stores;
    return stores;
}

TEST_F(BusTest, OverlayStoreHookSeesEveryWriteFirstAndShadowRunsCountIoAccesses)
{
    // Cleared because the list is static and would still hold the stores of an earlier repetition.
    flushed_stores().clear();
    overlay_loader_set_store_hook([](uint32_t address, uint32_t value) { flushed_stores().push_back({address, value}); });
    cpu_.cop0[kPsxCop0Sr] |= 1u << 16;  // even a store that isolation drops
    psx_write_byte(0x80001000, 0x12);
    cpu_.cop0[kPsxCop0Sr] = 0;
    psx_write_half(0xFFFE0000, 0x3456);
    psx_write_word(0x80001000, 0x789ABCDE);
    overlay_loader_set_store_hook(nullptr);
    // The hook gets the address as the program used it, with segment bits, and the value as it was
    // passed in.
    EXPECT_EQ(flushed_stores(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                    {0x80001000, 0x12}, {0xFFFE0000, 0x3456}, {0x80001000, 0x789ABCDE}}));

    // Only I/O accesses made while the watch is on are counted. Of the four below, the RAM read
    // and the last read, made after switching it off, do not add to the total.
    const uint64_t hits = g_shadow_mmio_hits;
    g_shadow_mmio_watch = 1;
    psx_read_word(0x1F801070);
    psx_write_word(0x1F801074, 0);
    psx_read_word(0x80001000);
    g_shadow_mmio_watch = 0;
    psx_read_word(0x1F801070);
    EXPECT_EQ(g_shadow_mmio_hits, hits + 2);
}

TEST_F(BusTest, ModWindowsAllocateAndMapOnlyBelowTheirMark)
{
    // The windows only grow over the life of the process; this is the one test that allocates.
    EXPECT_EQ(psx_mod_memory_alloc(16, 3), 0u);
    // A refused request returns 0, which is never a valid window address. Here the size is empty;
    // in the call above the alignment was not a power of two.
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    // 8192 is a power of two, so this alignment is refused for being too large.
    EXPECT_EQ(psx_mod_memory_alloc(16, 8192), 0u);
    // An alignment of 0 is accepted, and the first block starts at the base of the window.
    EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000000u);
    // The first block ends at 0x10; rounding up to a multiple of 64 gives 0x40. The mark then
    // stands at 0x44, which the reads below depend on.
    EXPECT_EQ(psx_mod_memory_alloc(4, 64), 0x9F000040u);
    // More than the window has left, so nothing is allocated and the mark does not move.
    EXPECT_EQ(psx_mod_memory_alloc(0x100000, 4), 0u);

    psx_write_word(0x9F000040, 0xA1B2C3D4);
    // The same byte seen through another segment: 0x1F000040 and 0x9F000040 differ only in their
    // top bits.
    EXPECT_EQ(psx_read_word(0x1F000040), 0xA1B2C3D4u);
    EXPECT_EQ(psx_read_byte(0x1F000043), 0xA1u);   // last mapped byte
    EXPECT_EQ(psx_read_half(0x1F000043), 0xFFFFu);  // does not fit: first expansion area
    EXPECT_EQ(psx_read_word(0x1F000044), 0xFFFFFFFFu);

    // A second window with its own mark, placed where the GPU's DMA can reach it. Eight bytes are
    // taken, so 0x80F00007 is the last address mapped.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(8, 4), 0x80F00000u);
    psx_write_word(0x80F00004, 0x00FFFFFF);
    EXPECT_EQ(psx_read_word(0x00F00004), 0x00FFFFFFu);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00004), 0xF00004u);
    // Just past the mark the address is an ordinary RAM mirror again: 0xF00008 folded into 2 MiB
    // is 0x100008.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00008), 0x100008u);
    EXPECT_EQ(psx_read_word(0x80F00008), 0u);
}

// Describes one I/O access of 1, 2 or 4 bytes and everything it should cause. For a write, result
// is not looked at.
struct LaneCase {
    int width;
    bool write;
    uint32_t address;
    uint32_t value;        // written value, or what the device answers a read
    uint32_t result;       // expected read result
    DeviceCall call;       // expected device call (fn empty: none)
    int openbus;           // expected open-bus count change
};

// Takes the setup from BusTest and one LaneCase per run from the parameter interface.
class LaneTest : public BusTest, public ::testing::WithParamInterface<LaneCase> {};

// Widths other than 4 and 2 are treated as a byte, so a case must use 1, 2 or 4.
uint32_t read_width(int width, uint32_t address)
{
    return width == 4 ? psx_read_word(address) : width == 2 ? psx_read_half(address) : psx_read_byte(address);
}

void write_width(int width, uint32_t address, uint32_t value)
{
    if (width == 4)
        psx_write_word(address, value);
    else if (width == 2)
        psx_write_half(address, value);
    else
        psx_write_byte(address, value);
}

// A narrow access uses the part of the register its address selects. Reading two bytes at
// 0x1F8010F6 asks the DMA for the word at 0x1F8010F4 and takes the upper half of 0x11223344, which
// is 0x1122. Writing 0xBEEF there arrives as 0xBEEF0000 with mask 0xFFFF0000.
TEST_P(LaneTest, ReachesTheDeviceWithTheLaneRules)
{
    const LaneCase& c = GetParam();
    // In a write case the device still has an answer ready, but no read is expected: the whole
    // call list is compared below, so an extra one would fail.
    fake_devices().read_value = c.write ? 0xA1B2C3D4 : c.value;
    // Reads and writes that no device answers have separate counters; the one for this direction
    // is noted before the access.
    const uint64_t openbus = c.write ? g_io_openbus_writes : g_io_openbus_reads;
    const uint64_t mmio = g_mmio_access_count;
    if (c.write)
        write_width(c.width, c.address, c.value);
    else
        EXPECT_EQ(read_width(c.width, c.address), c.result);
    EXPECT_EQ((c.write ? g_io_openbus_writes : g_io_openbus_reads) - openbus, uint64_t(c.openbus));
    // Each case counts as exactly one I/O access, even when it ends on the open bus or needs no
    // device.
    EXPECT_EQ(g_mmio_access_count, mmio + 1);
    std::vector<DeviceCall> expected;
    // An empty name stands for no device call, which leaves the expected list empty.
    if (!c.call.fn.empty())
        expected.push_back(c.call);
    EXPECT_EQ(fake_devices().calls, expected);
}

// Writes that merge into a device register read it first; those cases list the final write.
INSTANTIATE_TEST_SUITE_P(
    Devices, LaneTest,
    ::testing::Values(
        LaneCase{1, true, 0x1F80104A, 0x7E, 0, {"sio_write", 0x1F801048, 0x7E, 0}, 0},
        LaneCase{1, false, 0x1F801045, 0x1234, 0x34, {"sio_read", 0x1F801044, 0, 0}, 0},
        LaneCase{1, false, 0x1F801050, 0x1234, 0, {}, 1},
        LaneCase{2, false, 0x1F80104E, 0x89ABCDEF, 0xCDEF, {"sio_read", 0x1F80104E, 0, 0}, 0},
        LaneCase{4, false, 0x1F801080, 0x11223344, 0x11223344, {"dma_read", 0x1F801080, 0, 0}, 0},
        LaneCase{2, false, 0x1F8010F6, 0x11223344, 0x1122, {"dma_read", 0x1F8010F4, 0, 0}, 0},
        LaneCase{1, false, 0x1F8010F5, 0x11223344, 0x33, {"dma_read", 0x1F8010F4, 0, 0}, 0},
        LaneCase{2, true, 0x1F8010F6, 0xBEEF, 0, {"dma_write_masked", 0x1F8010F4, 0xBEEF0000, 0xFFFF0000}, 0},
        LaneCase{1, true, 0x1F8010F7, 0x5A, 0, {"dma_write_masked", 0x1F8010F4, 0x5A000000, 0xFF000000}, 0},
        LaneCase{2, false, 0x1F801104, 0x12345678, 0x5678, {"timers_read", 0x1F801104, 0, 0}, 0},
        LaneCase{1, false, 0x1F801104, 0x12345678, 0, {}, 1},
        LaneCase{2, true, 0x1F801108, 0xFFFF, 0, {"timers_write", 0x1F801108, 0xFFFF, 0}, 0},
        LaneCase{1, false, 0x1F801801, 0x1234, 0x34, {"cdrom_read", 0x1F801801, 0, 0}, 0},
        // The drive's ports answer an access of any width, as a byte.
        LaneCase{2, false, 0x1F801800, 0x1234, 0x34, {"cdrom_read", 0x1F801800, 0, 0}, 0},
        LaneCase{4, false, 0x1F801800, 0x1234, 0x34, {"cdrom_read", 0x1F801800, 0, 0}, 0},
        LaneCase{2, true, 0x1F801802, 0x1234, 0, {"cdrom_write", 0x1F801802, 0x1234, 0}, 0},
        LaneCase{4, true, 0x1F801800, 0x1F, 0, {"cdrom_write", 0x1F801800, 0x1F, 0}, 0},
        LaneCase{1, true, 0x1F801803, 0x1F, 0, {"cdrom_write", 0x1F801803, 0x1F, 0}, 0},
        LaneCase{4, false, 0x1F801810, 0x55, 0x55, {"gpu_read_gpuread", 0, 0, 0}, 0},
        LaneCase{4, false, 0x1F801814, 0x1C000000, 0x1C000000, {"gpu_read_gpustat", 0, 0, 0}, 0},
        LaneCase{2, false, 0x1F801814, 0x1C000000, 0, {}, 1},
        LaneCase{1, false, 0x1F801810, 0x55, 0, {}, 1},
        LaneCase{2, true, 0x1F801810, 0x55, 0, {}, 1},
        LaneCase{1, true, 0x1F801814, 0x55, 0, {}, 1},
        LaneCase{4, true, 0x1F801814, 0x08000001, 0, {"gpu_write_gp1", 0, 0x08000001, 0}, 0},
        LaneCase{2, false, 0x1F801826, 0x80040000, 0x8004, {"mdec_read", 0x1F801824, 0, 0}, 0},
        LaneCase{4, false, 0x1F801822, 0x80040000, 0, {}, 1},
        LaneCase{2, false, 0x1F801C0E, 0x3FFF, 0x3FFF, {"spu_read", 0x1F801C0E, 0, 0}, 0},
        LaneCase{1, false, 0x1F801C0E, 0x3FFF, 0xFF, {"spu_read", 0x1F801C0E, 0, 0}, 0},
        LaneCase{1, false, 0x1F801DAB, 0x5678, 0x56, {"spu_read", 0x1F801DAA, 0, 0}, 0},
        // The SPU bus is 16 bits wide: a byte store drives the whole halfword (word stores are two
        // halfword stores, read back in the guest fault program).
        LaneCase{1, true, 0x1F801C0E, 0x3F, 0, {"spu_write", 0x1F801C0E, 0x3F, 0}, 0},
        LaneCase{2, true, 0x1F801DAA, 0xC001, 0, {"spu_write", 0x1F801DAA, 0xC001, 0}, 0},
        LaneCase{4, false, 0x1F802000, 0, 0, {}, 0},
        LaneCase{2, false, 0x1F802000, 0, 0, {}, 1},
        LaneCase{1, true, 0x1F802041, 0x55, 0, {}, 0},
        LaneCase{4, false, 0x1F801200, 0, 0, {}, 1},
        LaneCase{4, true, 0x1F801064, 0, 0, {}, 1}));

TEST_F(BusTest, NarrowWritesMergeIntoTheDeviceRegisterWord)
{
    fake_devices().read_value = 0xA1B2C3D4;
    // The timer takes whole words, so the bus reads 0xA1B2C3D4, replaces byte 2 with 0x99 and
    // writes back 0xA199C3D4. The halfword on the next line replaces the upper half in the same
    // way.
    psx_write_byte(0x1F801106, 0x99);
    psx_write_half(0x1F801826, 0x1234);
    EXPECT_EQ(fake_devices().calls, (std::vector<DeviceCall>{{"timers_read", 0x1F801104, 0, 0},
                                                             {"timers_write", 0x1F801104, 0xA199C3D4, 0},
                                                             {"mdec_read", 0x1F801824, 0, 0},
                                                             {"mdec_write", 0x1F801824, 0x1234C3D4, 0}}));

    // Registers the bus owns: memory control and RAM size.
    psx_write_word(0x1F801004, 0x11223344);
    // The same merging for a word kept by the bus itself: byte 2 of 0x11223344 changes from 0x22
    // to 0xAB, and no device is involved.
    psx_write_byte(0x1F801006, 0xAB);
    EXPECT_EQ(psx_read_word(0x1F801004), 0x11AB3344u);
    psx_write_word(0x1F801060, 0x00000B88);
    psx_write_half(0x1F801062, 0x7777);
    EXPECT_EQ(psx_read_word(0x1F801060), 0x77770B88u);
    EXPECT_EQ(psx_read_byte(0x1F801061), 0x0Bu);
}

TEST_F(BusTest, Gp0WordsCarryTheirSourceAddress)
{
    // With no known source in memory, the word is labelled with the address of the port itself.
    psx_write_word(0x1F801810, 0xE1000000);
    CPUState* const saved = debug_cpu_ptr;
    // The bus looks up the registers through this pointer, so it is aimed at the test's CPU and
    // put back afterwards.
    debug_cpu_ptr = &cpu_;
    cpu_.gpr[kPsxRegA0] = 0x80012344;
    // For a store by this instruction the source is derived from register A0: 0x80012344 without
    // its segment, less one word, gives 0x12340.
    g_debug_last_store_pc = 0xBFC38B1C;
    psx_write_word(0x1F801810, 0x28000000);
    g_debug_last_store_pc = 0;
    debug_cpu_ptr = saved;
    EXPECT_EQ(fake_devices().gp0_sources, (std::vector<uint32_t>{0x1F801810, 0x12340}));
}

TEST_F(BusTest, IStatAcknowledgeClearsOnlyWrittenZerosInTheLane)
{
    // Sets bits 0, 2, 7 and 10, so that each write below has something to clear and something to
    // leave alone.
    i_stat = 0x0485;
    const uint64_t acks = g_vblank_ack_count;
    // Writing 0 to a bit acknowledges it and writing 1 leaves it. Only bit 0, the vertical blank,
    // is 0 here, which also adds one to the acknowledge counter.
    psx_write_word(0x1F801070, 0xFFFFFFFE);
    EXPECT_EQ(i_stat, 0x0484u);
    EXPECT_EQ(g_vblank_ack_count, acks + 1);
    // This byte covers bits 8 to 15. The byte below it is not written and must not be taken as
    // zeros, or bits 2 and 7 would be lost.
    psx_write_byte(0x1F801071, 0x00);  // clears bit 10 only
    EXPECT_EQ(i_stat, 0x0084u);
    psx_write_half(0x1F801072, 0x0000);  // above the eleven bits: nothing
    EXPECT_EQ(i_stat, 0x0084u);
    EXPECT_EQ(psx_read_byte(0x1F801070), 0x84u);

    // IP2 follows I_STAT AND I_MASK once the CAUSE word is known.
    psx_irq_set_cause_ptr(&cpu_.cop0[kPsxCop0Cause]);
    // I_STAT still holds bit 2, so enabling the same bit in the mask raises IP2, bit 10 of CAUSE,
    // at once.
    psx_write_half(0x1F801074, 0x0004);
    EXPECT_EQ(cpu_.cop0[kPsxCop0Cause] & (1u << 10), 1u << 10);
    // Clears the pending bits while the mask stays as it is; IP2 must fall from this side too.
    psx_write_word(0x1F801070, 0);
    EXPECT_EQ(cpu_.cop0[kPsxCop0Cause] & (1u << 10), 0u);
    // The pointer leads into this fixture's CPU, so it is withdrawn before that object goes away.
    psx_irq_set_cause_ptr(nullptr);
}

TEST_F(BusTest, IMaskWritesAreMaskedHeldAndTraced)
{
    int32_t index = 0;
    uint32_t count = 0;
    const ImaskTraceRecord* ring = memory_get_imask_trace(&index, &count);
    // Totals for the whole process, so the checks below compare against these starting values.
    const uint32_t sets = memory_get_imask_bit7_set_count(), clears = memory_get_imask_bit7_clear_count();

    // The upper half is not kept: 0xFFFF00FF is stored as 0xFF. Bit 7 goes from 0 to 1, which
    // counts as one set.
    psx_write_word(0x1F801074, 0xFFFF00FF);
    EXPECT_EQ(i_mask, 0xFFu);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), sets + 1);

    // The SIO asks to hold bit 7: a byte write of 0 leaves it set and raises I_STAT bit 7.
    fake_devices().hold_imask_bit7 = 1;
    // Emptied so that the 0x80 found after the write can only come from that write.
    i_stat = 0;
    psx_write_byte(0x1F801074, 0x00);
    EXPECT_EQ(i_mask, 0x80u);
    EXPECT_EQ(i_stat, 0x80u);
    int32_t last = 0;
    memory_get_imask_trace(&last, &count);
    // The index names the slot to be filled next, so the newest record is one before it. Adding
    // the ring size before the remainder keeps the sum from going negative when the index is 0.
    const ImaskTraceRecord& held = ring[(last + kImaskTraceSize - 1) % kImaskTraceSize];
    EXPECT_EQ(held.old_mask, 0xFFu);
    EXPECT_EQ(held.new_mask, 0x80u);
    EXPECT_EQ(held.width_bits, 8);
    // Bit 7 was set before and is still set, so the held write counts neither as setting nor as
    // clearing it.
    EXPECT_EQ(held.set_bit7 | held.cleared_bit7, 0);

    fake_devices().hold_imask_bit7 = 0;
    psx_write_half(0x1F801076, 0xFFFF);  // the upper half holds no interrupt bits
    EXPECT_EQ(i_mask, 0x80u);
    // With the hold released bit 7 really falls, and this is the one clear counted since the
    // start.
    psx_write_half(0x1F801074, 0x0001);
    EXPECT_EQ(i_mask, 0x01u);
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), clears + 1);
    EXPECT_EQ(psx_read_half(0x1F801074), 0x01u);
    // The SIO is told of each change with the new mask first and the old one second.
    EXPECT_EQ(fake_devices().calls.back(), (DeviceCall{"sio_card_handoff_on_imask", 0, 0x01, 0x80}));
    (void)index;
}

// Word stores to the watched word through any mirror are kept in its ring with the word's old value;
// other stores to it or near it are not.
TEST_F(BusTest, WatchedWordRingKeepsTheWordStoresToIt)
{
    // The sequence number never restarts between tests. It serves both as the base for the count
    // and, modulo the ring size, as the slot of the next record.
    const uint64_t seq = g_d44_seq;
    g_debug_last_store_pc = 0x80012340;
    psx_write_word(0x80079D44, 0x11111111);
    // Makes no record, but it does change the word: the second record must show 0x11112222 as the
    // old value.
    psx_write_half(0x80079D44, 0x2222);
    psx_write_word(0x80079D48, 0x44444444);
    // 0x279D44 less the 2 MiB of RAM is 0x79D44, the watched word.
    psx_write_word(0xA0279D44, 0x33333333);  // a mirror
    g_debug_last_store_pc = 0;
    ASSERT_EQ(g_d44_seq, seq + 2);
    const D44StoreRecord& first = g_d44_ring[seq % kD44RingSize];
    EXPECT_EQ(first.seq, seq);
    EXPECT_EQ(first.new_value, 0x11111111u);
    EXPECT_EQ(first.old_value, 0u);
    EXPECT_EQ(first.store_pc, 0x80012340u);
    const D44StoreRecord& second = g_d44_ring[(seq + 1) % kD44RingSize];
    EXPECT_EQ(second.new_value, 0x33333333u);
    EXPECT_EQ(second.old_value, 0x11112222u);
    EXPECT_EQ(psx_read_word(0x80079D44), 0x33333333u);
}

TEST_F(BusTest, StoreFiltersProtectTheLowWordsOnceTheGameHasStarted)
{
    // Starting the game takes both calls: one sets the range and the other reports that execution
    // has arrived at its first address.
    fntrace_set_game_range(0x80010000, 0);
    fntrace_maybe_mark_game_started(&cpu_, 0x80010000);
    ASSERT_TRUE(fntrace_is_game_started());

    // The filter goes by the storing instruction. From this address in the BIOS a word store to
    // address 0 is dropped, but the halfword store below goes through.
    g_debug_last_store_pc = 0xBFC04E90;
    psx_write_word(0x80000000, 0x11111111);
    EXPECT_EQ(psx_read_word(0), 0u);
    psx_write_half(0x80000000, 0x2222);
    EXPECT_EQ(psx_read_word(0), 0x2222u);
    // A second BIOS instruction with a filter of its own. It works on the folded address, so
    // 0x8020000C is protected as 0xC.
    g_debug_last_store_pc = 0xBFC10A00;
    psx_write_word(0x8020000C, 0x33333333);  // the first 16 bytes of a mirror
    EXPECT_EQ(psx_read_word(0xC), 0u);
    // An instruction outside the BIOS may write the same word that was refused before.
    g_debug_last_store_pc = 0x80012000;
    psx_write_word(0x80000000, 0x44444444);
    EXPECT_EQ(psx_read_word(0), 0x44444444u);
    g_debug_last_store_pc = 0;
    fntrace_set_game_range(0, 0);
}

TEST_F(BusTest, CardEventProtectionDropsOnlyTheEnableOverAReadyCardEvent)
{
    // The body runs in a child process, so the environment variable and the started game cannot
    // reach the other tests. It reports through its exit code: 0 if both stores behaved, 2 if not.
    EXPECT_EXIT(
        {
            ::setenv("PSX_ZOLT_CARD_EVCB_PROTECT", "1", 1);
            fntrace_set_game_range(0x80010000, 0);
            fntrace_maybe_mark_game_started(&cpu_, 0x80010000);
            auto event_block = [](uint32_t o) {
                // Builds a card event whose state word, at o, is 0x4000 for ready. Storing 0x2000
                // over that word is the enable that must be dropped.
                psx_write_word(0x80000000 + o - 4, 0xF0000011);
                psx_write_word(0x80000000 + o, 0x4000);
                psx_write_word(0x80000000 + o + 4, 0x100);
                psx_write_word(0x80000000 + o + 8, 0x2000);
            };
            event_block(0x8000);
            g_debug_last_store_pc = 0xBFC117E4;
            psx_write_word(0x80008000, 0x2000);
            const bool dropped = psx_read_word(0x8000) == 0x4000;
            // A misaligned store near the end of RAM, whose block words would run past it, is
            // performed without reading outside RAM.
            psx_write_word(0x801FFFF6, 0x2000);
            const bool performed = psx_read_word(0x1FFFF6) == 0x2000;
            std::exit(dropped && performed ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(BusTest, BiosFileOfWrongSizeEndsTheProgram)
{
    const std::filesystem::path missing = folder_.path() / "missing.bin";
    // memory_init ends the program on a bad file, so it has to be called in a child process, whose
    // exit code and error text are then checked.
    EXPECT_EXIT(
        {
            enter_folder();
            memory_init(missing.c_str());
        },
        ::testing::ExitedWithCode(1), "FATAL: cannot open BIOS file: " + missing.string());

    const std::filesystem::path short_file = folder_.path() / "short.bin";
    // One byte less than the ROM needs, the closest size that must still be refused.
    write_file(short_file, std::string(kPsxBiosRomSize - 1, '\x01'));
    // The expected text is a regular expression, which is why the brackets around the size are
    // escaped.
    EXPECT_EXIT(
        {
            enter_folder();
            memory_init(short_file.c_str());
        },
        ::testing::ExitedWithCode(1),
                "FATAL: BIOS file " + short_file.string() + " is 524287 bytes \\(expected 524288\\)");
}

TEST_F(BusTest, LongBiosFileLoadsItsFirst512KiB)
{
    // 600000 bytes is more than the 524288 of the ROM. The marked bytes are the first and the last
    // inside it and the first one beyond it.
    std::string bytes(600000, '\0');
    bytes[0] = '\x01';
    bytes[kPsxBiosRomSize - 1] = '\x7F';
    bytes[kPsxBiosRomSize] = '\x55';
    const std::filesystem::path long_file = folder_.path() / "long.bin";
    write_file(long_file, bytes);
    memory_init(long_file.c_str());
    EXPECT_EQ(psx_read_word(0xBFC00000), 1u);
    EXPECT_EQ(psx_read_byte(0xBFC7FFFF), 0x7Fu);
    // The checksum adds up the ROM as little-endian words. The last byte is the top of its word
    // and counts as 0x7F000000; the 0x55 beyond the end must not be included.
    EXPECT_EQ(memory_get_bios_checksum(), 1u + 0x7F000000u);
    psx_write_word(0xBFC00000, 0);  // ROM is read only
    EXPECT_EQ(psx_read_word(0xBFC00000), 1u);
}

}  // namespace
}  // namespace core_test
