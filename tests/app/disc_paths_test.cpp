/*
 * Checks two helpers that work on names: one turns a chosen disc path into the path to launch, the
 * other derives a region label from a serial.
 */
#include <gtest/gtest.h>

#include "app/disc_paths.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

TEST(DiscPaths, CueSheetBecomesItsDataFile)
{
    TempFolder tmp;
    // The sheets are empty, so the data file is found by the shared name, not by an entry in the
    // sheet; without such a file the cue path itself comes back.
    const fs::path cue = tmp.write("one/game.cue", "");
    const fs::path bin = tmp.write("one/game.bin", "");
    EXPECT_EQ(normalize_disc_path_for_launch(cue), bin);

    const fs::path upper_bin = tmp.write("two/game.BIN", "");
    EXPECT_EQ(normalize_disc_path_for_launch(tmp.write("two/game.cue", "")), upper_bin);

    const fs::path lonely = tmp.write("three/game.cue", "");
    EXPECT_EQ(normalize_disc_path_for_launch(lonely), lonely);

    const fs::path mixed = tmp.write("four/game.Cue", "");
    const fs::path mixed_bin = tmp.write("four/game.bin", "");
    EXPECT_EQ(normalize_disc_path_for_launch(mixed), mixed_bin) << ".Cue is a cue sheet";

    EXPECT_EQ(normalize_disc_path_for_launch("relative/game.iso"), fs::absolute("relative/game.iso"));
}

TEST(DiscPaths, RegionWords)
{
    // The leading letters decide, in either case and without a number: "sles" is enough, "SC" is
    // too short, and "SLED" gives no label.
    const std::pair<const char*, const char*> cases[] = {
        {"scus-00001", "(USA)"}, {"SLUS_123.45", "(USA)"}, {"LSP-12345", "(USA)"},    {"SCES-00002", "(Europe)"},
        {"sles", "(Europe)"},    {"SLPM-86000", "(Japan)"}, {"SCPS-10001", "(Japan)"}, {"SLPS", "(Japan)"},
        {"SLED", ""},            {"SC", ""},                {"", ""},                  {"LSP", "(USA)"},
    };
    for (const auto& [serial, label] : cases)
        EXPECT_EQ(region_label_from_serial(serial), label) << serial;
}

}  // namespace
