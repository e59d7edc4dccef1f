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
#include "runtime/core/psx_cycles.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/dma/dma.h"
#include "platform/byte_io.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/fixture_program.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"

namespace {

inline constexpr uint32_t kGood = 0x600D;
inline constexpr size_t kSectors = 4;
inline constexpr size_t kFileBytes = kSectors * 2048;
inline constexpr size_t kKinds = kSectors + 8;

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
        ASSERT_TRUE(program_.load(CORVANE_GUEST_ELF_cd_guest, &error)) << error;
        bios_ = folder_.write_blank_bios();
        setenv("PSX_FORCE_INTERP", "1", 1);

        // A disc with a padding file first, so the file read does not start at the first data sector.
        file_.resize(kFileBytes);
        for (size_t i = 0; i < file_.size(); ++i)
            file_[i] = uint8_t(i * 31 + (i >> 11) * 7 + 3);
        fixture::IsoBuilder iso("CORVANE_CD");
        ASSERT_TRUE(iso.add_file("PAD.BIN", std::vector<uint8_t>(5 * 2048, 0xEE), &error)) << error;
        ASSERT_TRUE(iso.add_file("DATA/FILE.BIN", file_, &error)) << error;
        fixture::WrittenDisc written;
        ASSERT_TRUE(fixture::write_data_disc(iso, folder_.path() / "disc", &written, &error)) << error;
        cue_ = written.cue.string();
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open(cue_));
        PS1::ISOFileEntry entry;
        ASSERT_TRUE(reader.FindFile("DATA/FILE.BIN", entry));
        file_lba_ = entry.lba;
    }

    void TearDown() override { cdrom_init("/nonexistent/none.cue"); }

    Outcome run(bool generated)
    {
        program_.boot(bios_);
        dma_init();
        cdrom_init(cue_.c_str());
        EXPECT_EQ(cdrom_has_disc(), 1);
        program_.place();
        platform::le_put_u32(program_.ram_at("cd_file_lba"), file_lba_);

        Outcome out;
        out.interpreted = program_.enter(generated);
        out.cycles = psx_cycle_count;
        out.result = program_.ram_word("fixture_main_result");
        out.buffer = program_.ram_bytes("cd_buffer", kFileBytes);
        const std::vector<uint8_t> kinds = program_.ram_bytes("cd_kinds", kKinds);
        const uint32_t count = program_.ram_word("cd_kind_count");
        out.kinds.assign(kinds.begin(), kinds.begin() + std::min<size_t>(count, kKinds));
        return out;
    }

    corvane_test::FixtureProgram program_;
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
