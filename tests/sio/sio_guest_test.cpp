// A guest driver of our own (programs/sio_guest.c) talks to the port through its registers: it
// reads the pad of slot 0, writes a card sector and reads it back, polling STAT and I_STAT as a
// game does while device servicing moves the port's time. It runs once through its translated
// functions and once forced through the interpreter; both see the same answers, the card file holds
// the sector, and the exchange took at least its byte times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/interp/interp_state.h"
#include "runtime/sio/memcard.h"
#include "runtime/sio/sio.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/fixture_backend.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/elf_file.h"

namespace {

inline constexpr uint32_t kStackTop = 0x801FFF00;
inline constexpr uint32_t kGood = 0x600D;
inline constexpr uint16_t kButtons = 0xFFFF & ~0x2000 & ~0x0010;  // circle and up held
inline constexpr uint16_t kSector = 0x0123;
inline constexpr size_t kSectorBytes = 128;
inline constexpr uint64_t kByteCycles = 1088;
inline constexpr size_t kBytesSent = 5 + 138 + 140;

const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kPsxBiosRomSize, 0, 0, "", "SIO-FIXTURE", 1};
const PsxBiosKernelBody kNoBodies[] = {{0, 0, 0}};
const PsxBiosBackend kBackend = {&kImage, corvane_test::fixture_bios_dispatch,
                                 corvane_test::fixture_bios_dispatch_call, kNoBodies, 0};

struct Outcome {
    uint32_t result = 0;
    std::vector<uint8_t> pad, written, read;
    uint64_t cycles = 0;
    uint64_t interpreted = 0;
    std::vector<uint8_t> card;
};

class SioGuestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(fixture::elf_read_file(CORVANE_GUEST_ELF_sio_guest, &elf_, &error)) << error;
        ASSERT_FALSE(elf_.segments.empty());
        bios_ = folder_.write_blank_bios();
        setenv("PSX_FORCE_INTERP", "1", 1);
    }

    std::vector<uint8_t> ram_bytes(const char* symbol, size_t n) const
    {
        const uint32_t at = elf_.symbol_value(symbol).value_or(0) & kPsxRamOffsetMask;
        return std::vector<uint8_t>(memory_get_ram_ptr() + at, memory_get_ram_ptr() + at + n);
    }

    Outcome run(bool generated, const std::filesystem::path& cards)
    {
        psx_cycles_reset_for_boot();
        memory_init(bios_.c_str());
        psx_icache_reset();
        EXPECT_EQ(psx_bios_activate(&kBackend), 1);
        fntrace_set_game_range(0, 0);
        sio_init();
        sio_set_pad_connected(0, 1);
        sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_state_slot(0, kButtons);
        const MemcardSlotConfig both[2] = {{1, nullptr}, {1, nullptr}};
        memcard_init_slots(cards.c_str(), both);

        CPUState cpu{};
        psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
        cpu.gpr[kPsxRegSp] = kStackTop;
        memory_set_sr_ptr(&cpu.cop0[kPsxCop0Sr]);
        for (const fixture::ElfSegment& seg : elf_.segments)
            std::copy(seg.bytes.begin(), seg.bytes.end(), memory_get_ram_ptr() + (seg.vaddr & kPsxRamOffsetMask));
        const std::vector<uint8_t>& text = elf_.segments.front().bytes;
        if (generated)
            dirty_ram_register_text_image(elf_.segments.front().vaddr & kPsxRamOffsetMask, text.data(),
                                          uint32_t(text.size()));
        const uint64_t insns = g_dirty_ram_insns_run;
        psx_dispatch(&cpu, elf_.entry);
        psx_cyc_batch_flush();

        Outcome out;
        out.interpreted = g_dirty_ram_insns_run - insns;
        out.cycles = psx_cycle_count;
        out.result = memory_ram_load_word(elf_.symbol_value("fixture_main_result").value_or(0) & kPsxRamOffsetMask);
        out.pad = ram_bytes("sio_pad_answers", 5);
        out.written = ram_bytes("sio_write_answers", kSectorBytes + 10);
        out.read = ram_bytes("sio_read_answers", kSectorBytes + 12);
        const std::string file = corvane_test::TempFolder::read(cards / "card1.mcd");
        out.card.assign(file.begin(), file.end());
        memory_set_sr_ptr(nullptr);
        return out;
    }

    fixture::ElfFile elf_;
    corvane_test::TempFolder folder_{"corvane_sio_guest"};
    std::filesystem::path bios_;
};

TEST_F(SioGuestTest, DriverReadsThePadAndWritesAndReadsBackACardSector)
{
    // The interpreted run comes first: once the text image is registered, generated code runs.
    const Outcome interpreted = run(false, folder_.path() / "interpreted");
    const Outcome generated = run(true, folder_.path() / "generated");
    EXPECT_GT(interpreted.interpreted, 0u);
    EXPECT_EQ(generated.interpreted, 0u);
    for (const Outcome* o : {&interpreted, &generated}) {
        SCOPED_TRACE(o == &interpreted ? "interpreted" : "generated");
        EXPECT_EQ(o->result, kGood);
        EXPECT_EQ(o->pad, (std::vector<uint8_t>{0xFF, 0x41, 0x5A, uint8_t(kButtons), uint8_t(kButtons >> 8)}));
        EXPECT_EQ(std::vector<uint8_t>(o->written.begin(), o->written.begin() + 4),
                  (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D}));
        EXPECT_EQ(o->written.back(), 0x47);
        EXPECT_EQ(o->read[1], 0x00);  // FLAG after the first write
        EXPECT_EQ(o->read.back(), 0x47);
        ASSERT_EQ(o->card.size(), size_t(kMemcardBytes));
        EXPECT_TRUE(std::equal(o->read.begin() + 10, o->read.begin() + 10 + kSectorBytes,
                               o->card.begin() + kSector * kSectorBytes));
        EXPECT_GE(o->cycles, kBytesSent * kByteCycles);
    }
    EXPECT_EQ(interpreted.read, generated.read);
}

}  // namespace
