#include "runtime/core/psx_timing.h"

#include <iterator>

#include "platform/env_switch.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"

int32_t g_psx_load_delay = -1;
int64_t g_psx_poll_proof = -1;

namespace {

platform::EnvSwitch s_load_delay_switch("PSX_LOAD_DELAY");
platform::EnvSwitch s_mmio_wait_switch("PSX_MMIO_WAIT");
platform::EnvSwitch s_poll_proof_switch("PSX_POLL_PROOF");

int32_t s_mmio_wait = -1;       // -1 until read

// One row of the wait-state table: an inclusive physical range and its waits by access kind.
struct WaitRow {
    uint32_t lo;
    uint32_t hi;
    uint8_t wait[4];  // word, half, byte, LWC2
};

inline constexpr uint8_t kIoDefault[4] = {2, 2, 2, 1};
inline constexpr uint32_t kIoLo = 0x1F801000, kIoHi = 0x1F802FFF;
inline constexpr uint32_t kScratchpadHi = 0x1F8003FF;

// The device rows of the I/O window, first match; the rest of the window costs kIoDefault.
inline constexpr WaitRow kIoRows[] = {
    {0x1F801C00, 0x1F801FFF, {38, 18, 18, 37}},  // SPU
    {0x1F801800, 0x1F80180F, {26, 14, 8, 25}},   // CD-ROM
    {0x1F801810, 0x1F801817, {3, 3, 3, 2}},      // GPU
    {0x1F801820, 0x1F801827, {3, 3, 3, 2}},      // MDEC
    {0x1F801000, 0x1F801023, {3, 3, 3, 2}},      // memory control
    {kPsxSioBase, kPsxSioEnd, {3, 3, 3, 2}},     // SIO
    {0x1F801070, 0x1F801077, {3, 3, 3, 2}},      // interrupt registers
    {0x1F801080, 0x1F80113F, {3, 3, 3, 2}},      // DMA and root counters
};
inline constexpr uint8_t kRamWait[4] = {kPsxRamLoadWait, kPsxRamLoadWait, kPsxRamLoadWait, 4};

// The row of every aligned word of the I/O window (kNoRow for the default), so that an access finds
// its waits without a search; every row starts and ends on a word boundary.
inline constexpr uint32_t kIoWordShift = 2;
inline constexpr uint32_t kIoWords = ((kIoHi - kIoLo) >> kIoWordShift) + 1;
inline constexpr uint8_t kNoRow = 0xFF;
struct IoRowIndex {
    uint8_t row[kIoWords];
};
constexpr IoRowIndex make_io_row_index()
{
    IoRowIndex index{};
    for (uint32_t w = 0; w < kIoWords; ++w) {
        const uint32_t phys = kIoLo + (w << kIoWordShift);
        index.row[w] = kNoRow;
        for (uint32_t r = 0; r < std::size(kIoRows); ++r) {
            if (phys >= kIoRows[r].lo && phys <= kIoRows[r].hi) {
                index.row[w] = uint8_t(r);
                break;
            }
        }
    }
    return index;
}
constexpr bool io_rows_word_aligned()
{
    constexpr uint32_t kWordMask = (1u << kIoWordShift) - 1;
    for (const WaitRow& row : kIoRows)
        if ((row.lo & kWordMask) != 0 || ((row.hi + 1) & kWordMask) != 0)
            return false;
    return true;
}
static_assert(io_rows_word_aligned() && std::size(kIoRows) < kNoRow);
inline constexpr uint8_t kSioRow = 5;
static_assert(kIoRows[kSioRow].lo == kPsxSioBase && kIoRows[kSioRow].hi == kPsxSioEnd);
inline constexpr IoRowIndex kIoRowIndex = make_io_row_index();

inline constexpr uint32_t kRamWordOffsetMax = kPsxRamSize - 4;

bool mmio_wait_enabled()
{
    if (s_mmio_wait < 0)
        s_mmio_wait = s_mmio_wait_switch.on(true) ? 1 : 0;
    return s_mmio_wait != 0;
}

uint32_t poll_proof_cycles()
{
    if (g_psx_poll_proof < 0) {
        const int64_t v = s_poll_proof_switch.number(0);
        g_psx_poll_proof = v > 0 ? v : 0;
    }
    return uint32_t(g_psx_poll_proof);
}

inline bool is_ram(uint32_t address) { return (address & kPsxRamRegionMask) == 0; }

// The extra wait of a RAM load through the slow paths, outside lockstep replay.
void charge_poll_proof(uint32_t address)
{
    if (!is_ram(address) || g_ls_replay_active != 0)
        return;
    const uint32_t extra = poll_proof_cycles();
    if (extra > 0)
        psx_advance_cycles(extra);
}

// The wait d of a load that has passed its own cycle: charged at once, d + 2 after a non-load.
inline void charge_wait(CPUState* cpu, uint32_t d)
{
    cpu->ld_pending_delay = int32_t(d);
    psx_advance_cycles(cpu->ld_last_target == kPsxLdNoRegister ? d + kPsxLoadAfterNonLoad : d);
}

void charge_region_wait(CPUState* cpu, uint32_t address, PsxAccessKind kind)
{
    charge_wait(cpu, psx_region_wait(psx_phys(address), kind));
}

// The timing of a slow timed load from RAM, the common case (own cycle, named registers, the
// commit of the previous load, the wait): its wait is the same for every width and needs no table.
[[gnu::always_inline]] inline void timed_ram_load(CPUState* cpu, uint32_t rt, uint32_t mask)
{
    static_assert(kRamWait[PSX_ACCESS_WORD] == kPsxRamLoadWait && kRamWait[PSX_ACCESS_HALF] == kPsxRamLoadWait &&
                  kRamWait[PSX_ACCESS_BYTE] == kPsxRamLoadWait);
    psx_ld_load_begin(cpu, rt, mask, 1);
    charge_wait(cpu, kPsxRamLoadWait);
    cpu->ld_pending_target = uint8_t(rt);
    if (g_ls_replay_active == 0 && g_psx_poll_proof != 0) {
        const uint32_t extra = poll_proof_cycles();
        if (extra > 0)
            psx_advance_cycles(extra);
    }
}

// The timing of a slow timed load: own cycle, named registers, the commit of the previous load,
// and the wait of the region read.
void timed_load(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask, PsxAccessKind kind)
{
    if (is_ram(address)) {
        timed_ram_load(cpu, rt, mask);
        return;
    }
    psx_ld_load_begin(cpu, rt, mask, 1);
    if (psx_region_is_scratchpad(psx_phys(address))) {
        cpu->ld_pending_delay = 0;
        cpu->ld_pending_target = uint8_t(rt);
        return;
    }
    charge_region_wait(cpu, address, kind);
    cpu->ld_pending_target = uint8_t(rt);
    charge_poll_proof(address);
}

// Whether a load reaches the serial port's registers (any segment but KSEG2).
inline bool is_serial_port(uint32_t address)
{
    return address < kPsxKseg2Start && psx_phys(address) - kPsxSioBase <= kPsxSioEnd - kPsxSioBase;
}

// A timed load of the serial port's registers, which drivers poll: the steps of the full path with
// the port's wait, then the port's read without the decode of the rest of the bus. Inside a
// generated body, where the own cycle only grows the batch, the own cycle and the wait are worked
// out together and committed at once, as the full path commits them.
// The charges of a timed load that has its wait, one after the other (out of line, so that the
// serial port's common case needs no saved registers).
[[gnu::noinline]] void charge_load_in_turn(CPUState* cpu, uint32_t rt, uint32_t mask, uint32_t wait)
{
    psx_ld_load_begin(cpu, rt, mask, 1);
    charge_wait(cpu, wait);
    cpu->ld_pending_target = uint8_t(rt);
}

template <int W, PsxAccessKind kKind>
[[gnu::noinline]] uint32_t serial_port_load(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if (psx_load_delay_enabled()) {
        const uint32_t wait = mmio_wait_enabled() ? kIoRows[kSioRow].wait[kKind] : kIoDefault[kKind];
        if (psx_cyc_charges_batch_only(1 + wait + kPsxLoadAfterNonLoad)) [[likely]] {
            const uint32_t charged = psx_ld_load_charge(cpu, rt, mask, 1, wait);
            psx_cyc_add_now(uint64_t(psx_cyc_take_batch()) + charged);
        } else {
            charge_load_in_turn(cpu, rt, mask, wait);
        }
    }
    return psx_read_serial_port<W>(address);
}

// Multiply latency by the leading zero bits of (operand | 0x400).
inline constexpr uint8_t PSX_MULT_TAB24[32] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 10, 10, 10, 10,
                                               10, 10, 10, 10, 10, 7,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
inline constexpr uint32_t kMultLatencyFloor = 0x400;

// GTE command latency by function number (instruction & 0x3F).
inline constexpr uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0, 0,  0, 7,  0, 0, 0, 0,  0,  5,  0, 0,  0,   // 0x00
    7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7,  16, 10, 0, 13, 0,  // 0x10
    29, 0,  0, 0, 0,  0, 0,  0, 4, 7, 16, 0,  0,  4, 4,  0,   // 0x20
    22, 0,  0, 0, 0,  0, 0,  0, 0, 0, 0,  0,  0,  4, 4,  38,  // 0x30
};
inline constexpr uint32_t kGteFunctionMask = 0x3F;

uint32_t mult_latency(uint32_t v) { return PSX_MULT_TAB24[__builtin_clz(v | kMultLatencyFloor)]; }

}  // namespace

bool psx_region_is_scratchpad(uint32_t phys) { return phys >= kPsxScratchpadBase && phys <= kScratchpadHi; }

uint32_t psx_region_wait(uint32_t phys, PsxAccessKind kind)
{
    if (is_ram(phys))
        return kRamWait[kind];
    if (psx_region_is_scratchpad(phys))
        return 0;
    if (phys < kIoLo || phys > kIoHi || !mmio_wait_enabled())
        return kIoDefault[kind];
    const uint8_t row = kIoRowIndex.row[(phys - kIoLo) >> kIoWordShift];
    return row == kNoRow ? kIoDefault[kind] : kIoRows[row].wait[kind];
}

int32_t psx_load_delay_read_switch()
{
    g_psx_load_delay = s_load_delay_switch.on(true) ? 1 : 0;
    return g_psx_load_delay;
}

void psx_timing_reload_switches()
{
    s_load_delay_switch.reload();
    s_mmio_wait_switch.reload();
    s_poll_proof_switch.reload();
    g_psx_load_delay = -1;
    s_mmio_wait = -1;
    g_psx_poll_proof = -1;
}

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if (is_serial_port(address))
        return serial_port_load<4, PSX_ACCESS_WORD>(cpu, address, rt, mask);
    if (psx_load_delay_enabled())
        timed_load(cpu, address, rt, mask, PSX_ACCESS_WORD);
    return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if (is_serial_port(address))
        return serial_port_load<2, PSX_ACCESS_HALF>(cpu, address, rt, mask);
    if (psx_load_delay_enabled())
        timed_load(cpu, address, rt, mask, PSX_ACCESS_HALF);
    return psx_read_half(address);
}

uint32_t psx_cyc_load_byte_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if (is_serial_port(address))
        return serial_port_load<1, PSX_ACCESS_BYTE>(cpu, address, rt, mask);
    if (psx_load_delay_enabled()) {
        if (is_ram(address))
            timed_ram_load(cpu, rt, mask);
        else
            timed_load(cpu, address, rt, mask, PSX_ACCESS_BYTE);
    }
    if (psx_direct_ram_read_ok(address))
        return g_psx_ram[address & kPsxRamOffsetMask];
    return psx_read_byte(address);
}

void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if (psx_load_delay_enabled())
        timed_load(cpu, address, rt, mask, PSX_ACCESS_WORD);
}

uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address)
{
    cpu->ld_countdown[cpu->ld_slot] = 0;
    cpu->ld_slot = 0;
    if (psx_region_is_scratchpad(psx_phys(address))) {
        cpu->ld_pending_delay = 0;
    } else {
        charge_region_wait(cpu, address, PSX_ACCESS_LWC2);
        charge_poll_proof(address);
    }
    cpu->ld_pending_target = kPsxLdNoRegister;
    const uint32_t offset = address & kPsxRamOffsetMask;
    if (!psx_direct_ram_read_ok(address) || offset > kRamWordOffsetMax)
        return psx_read_word(address);
    return memory_ram_load_word(offset);
}

uint32_t psx_mult_latency_s(uint32_t rs) { return mult_latency(int32_t(rs) < 0 ? ~rs : rs); }
uint32_t psx_mult_latency_u(uint32_t rs) { return mult_latency(rs); }

void psx_muldiv_set(CPUState* cpu, uint32_t latency) { cpu->muldiv_ready_cycle = psx_cycle_count + latency; }

void psx_muldiv_stall_wait(CPUState* cpu)
{
    const uint64_t now = psx_cycle_count;
    if (cpu->muldiv_ready_cycle == now + 1) {
        cpu->muldiv_ready_cycle = now;
        return;
    }
    const uint64_t stall = cpu->muldiv_ready_cycle - now;
    uint8_t& countdown = cpu->ld_countdown[cpu->ld_slot];
    countdown = stall >= countdown ? 0 : uint8_t(countdown - stall);
    psx_advance_cycles(uint32_t(stall));
}

uint32_t psx_gte_cmd_latency(uint32_t instruction) { return PSX_GTE_LAT_M1[instruction & kGteFunctionMask]; }

void psx_gte_set(CPUState* cpu, uint32_t latency)
{
    if (psx_cycle_count < cpu->gte_ready_cycle)
        psx_advance_cycles(uint32_t(cpu->gte_ready_cycle - psx_cycle_count));
    cpu->gte_ready_cycle = psx_cycle_count + latency;
}

void psx_gte_stall(CPUState* cpu)
{
    if (psx_cycle_count < cpu->gte_ready_cycle)
        psx_advance_cycles(uint32_t(cpu->gte_ready_cycle - psx_cycle_count));
}

void psx_gte_read(CPUState* cpu, uint32_t rt)
{
    const uint64_t stall = cpu->gte_ready_cycle > psx_cycle_count ? cpu->gte_ready_cycle - psx_cycle_count : 0;
    cpu->ld_pending_delay = int32_t(stall);
    if (stall > 0)
        psx_advance_cycles(uint32_t(stall));
    cpu->ld_pending_target = uint8_t(rt);
}
