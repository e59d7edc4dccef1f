// A guest driver of our own (programs/cd_guest.c) reads a file of a synthetic disc as a game's
// loader does: Setmode, Setloc, ReadN, then one DMA channel 3 transfer per data-ready interrupt,
// and Pause. It runs once through its translated functions and once forced through the
// interpreter; both leave the file's bytes in RAM and see the same interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/dma/dma.h"
#include "runtime/interp/interp_state.h"
#include "platform/byte_io.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/fixture_backend.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"
#include "tools/fixture/elf_file.h"

namespace {

inline constexpr uint32_t kStackTop = 0x801FFF00;
inline constexpr uint32_t kGood = 0x600D;
inline constexpr size_t kSectors = 4;
inline constexpr size_t kFileBytes = kSectors * 2048;
inline constexpr size_t kKinds = kSectors + 8;

const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kPsxBiosRomSize, 0, 0, "", "CD-FIXTURE", 1};
const PsxBiosKernelBody kNoBodies[] = {{0, 0, 0}};
const PsxBiosBackend kBackend = {&kImage, corvane_test::fixture_bios_dispatch,
                                 corvane_test::fixture_bios_dispatch_call, kNoBodies, 0};

struct Outcome {
    uint32_t result = 0;
    std::vector<uint8_t> buffer, kinds;
    uint64_t cycles = 0;
    uint64_t interpreted = 0;
};

class CdGuestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(fixture::elf_read_file(CORVANE_GUEST_ELF_cd_guest, &elf_, &error)) << error;
        ASSERT_FALSE(elf_.segments.empty());
        bios_ = folder_.write_blank_bios();
        setenv("PSX_FORCE_INTERP", "1", 1);

        // A disc with a padding file first, so the file read does not start at the first data sector.
        file_.resize(kFileBytes);
        for (size_t i = 0; i < file_.size(); ++i)
            file_[i] = uint8_t(i * 31 + (i >> 11) * 7 + 3);
        fixture::IsoBuilder iso("CORVANE_CD");
        ASSERT_TRUE(iso.add_file("PAD.BIN", std::vector<uint8_t>(5 * 2048, 0xEE), &error)) << error;
        ASSERT_TRUE(iso.add_file("DATA/FILE.BIN", file_, &error)) << error;
        std::vector<fixture::DiscTrack> tracks(1);
        ASSERT_TRUE(iso.build(&tracks[0].data, &error)) << error;
        fixture::WrittenDisc written;
        ASSERT_TRUE(fixture::write_disc_image(tracks, folder_.path() / "disc", fixture::DiscFiles::Single, &written,
                                              &error))
            << error;
        cue_ = written.cue.string();
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open(cue_));
        PS1::ISOFileEntry entry;
        ASSERT_TRUE(reader.FindFile("DATA/FILE.BIN", entry));
        file_lba_ = entry.lba;
    }

    void TearDown() override { cdrom_init("/nonexistent/none.cue"); }

    std::vector<uint8_t> ram_bytes(const char* symbol, size_t n) const
    {
        const uint32_t at = elf_.symbol_value(symbol).value_or(0) & kPsxRamOffsetMask;
        return std::vector<uint8_t>(memory_get_ram_ptr() + at, memory_get_ram_ptr() + at + n);
    }

    Outcome run(bool generated)
    {
        psx_cycles_reset_for_boot();
        memory_init(bios_.c_str());
        psx_icache_reset();
        EXPECT_EQ(psx_bios_activate(&kBackend), 1);
        fntrace_set_game_range(0, 0);
        dma_init();
        cdrom_init(cue_.c_str());
        EXPECT_EQ(cdrom_has_disc(), 1);

        CPUState cpu{};
        psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
        cpu.gpr[kPsxRegSp] = kStackTop;
        memory_set_sr_ptr(&cpu.cop0[kPsxCop0Sr]);
        for (const fixture::ElfSegment& seg : elf_.segments)
            std::copy(seg.bytes.begin(), seg.bytes.end(), memory_get_ram_ptr() + (seg.vaddr & kPsxRamOffsetMask));
        const uint32_t lba_at = elf_.symbol_value("cd_file_lba").value_or(0) & kPsxRamOffsetMask;
        platform::le_put_u32(memory_get_ram_ptr() + lba_at, file_lba_);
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
        out.buffer = ram_bytes("cd_buffer", kFileBytes);
        const std::vector<uint8_t> kinds = ram_bytes("cd_kinds", kKinds);
        const uint32_t count = memory_ram_load_word(elf_.symbol_value("cd_kind_count").value_or(0) & kPsxRamOffsetMask);
        out.kinds.assign(kinds.begin(), kinds.begin() + std::min<size_t>(count, kKinds));
        memory_set_sr_ptr(nullptr);
        return out;
    }

    fixture::ElfFile elf_;
    corvane_test::TempFolder folder_{"corvane_cd_guest"};
    std::filesystem::path bios_;
    std::string cue_;
    std::vector<uint8_t> file_;
    uint32_t file_lba_ = 0;
};

TEST_F(CdGuestTest, DriverReadsAFileThroughDmaChannelThree)
{
    // The interpreted run comes first: once the text image is registered, generated code runs.
    const Outcome interpreted = run(false);
    const Outcome generated = run(true);
    EXPECT_GT(interpreted.interpreted, 0u);
    EXPECT_EQ(generated.interpreted, 0u);
    for (const Outcome* o : {&interpreted, &generated}) {
        SCOPED_TRACE(o == &interpreted ? "interpreted" : "generated");
        EXPECT_EQ(o->result, kGood);
        EXPECT_EQ(o->kinds, (std::vector<uint8_t>{3, 3, 3, 1, 1, 1, 1, 3, 2}));
        EXPECT_TRUE(o->buffer == file_);
        // Two double-speed periods to the first sector, then one per sector.
        EXPECT_GE(o->cycles, 451584u + (kSectors - 1) * 225792u);
    }
}

}  // namespace
