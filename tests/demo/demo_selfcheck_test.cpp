// The determinism self-check on the demo: the product, headless, snapshots the running demo,
// records a span of frames and replays it from the snapshot. A clean run, with released pads and
// with the seeded mash, passes every window with its replays exactly on the recording (no restore
// drift in any part); the fault switch changes one frame of the first replay and every window fails.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_folder.h"

namespace {

// Windows open at present 900 and about 650 presents after each verdict: six windows, among them
// snapshots taken while the CD-ROM reads and just before it raises an interrupt.
inline constexpr uint32_t kFrames = 4200;
inline constexpr size_t kWindows = 6;
inline constexpr auto kRunLimit = std::chrono::minutes(4);

std::vector<std::string> verdicts(const std::string& err)
{
    std::vector<std::string> lines;
    for (std::string_view line : corvane_test::lines_with(err, "corvane: selfcheck win#"))
        if (line.find(" PASS ") != std::string_view::npos || line.find(" FAIL ") != std::string_view::npos)
            lines.emplace_back(line);
    return lines;
}

TEST(DemoSelfcheck, CleanWindowsPassWithoutDriftAndTheFaultSwitchFailsThem)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    struct Case {
        const char* name;
        const char* mash;
        const char* fault;
        // What every verdict line holds once the numbers after `masked` read "#".
        std::vector<std::string_view> masked;
        const char* verdict;
    };
    const Case cases[] = {
        {"released pads", "0", "0", {"win#", "pass="},
         "corvane: selfcheck win## PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
         "restore-drift 0/32 (pass=# fail=0)"},
        {"mash", "1", "0", {"win#", "pass=", "mash_edges="},
         "corvane: selfcheck win## PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
         "restore-drift 0/32 (pass=# fail=0) mash_edges=#"},
        // The changed frame of replay 1 is frame 16: only the cold comparison sees it, and the
        // window fails all the same.
        {"fault", "0", "1", {"win#", "fail="},
         "corvane: selfcheck win## FAIL warm-resim(#2vs#3) mismatched=0/32 first_idx=0; cold(#1vs#2) "
         "mismatched=1/32 first_idx=16; restore-drift 0/32 (pass=0 fail=#)"},
    };
    for (const Case& c : cases) {
        corvane_test::TempFolder folder("corvane_selfcheck");
        demo_product::lay_out(folder.path(), CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
        auto env = demo_product::headless_env(kFrames);
        env["PSX_RB_SELFCHECK"] = "1";
        env["PSX_RB_SELFCHECK_MASH"] = c.mash;
        env["PSX_RB_SELFCHECK_FAULT"] = c.fault;
        demo_product::Run run(folder.path(), {"--headless"}, env);
        const int status = run.wait(kRunLimit);
        const std::string err = run.err();
        ASSERT_EQ(status, 0) << c.name << run.out() << err;
        EXPECT_NE(err.find("corvane: selfcheck enabled interval=600 span=32"), std::string::npos) << c.name << err;
        EXPECT_EQ(err.find("aborted"), std::string::npos) << c.name << err;
        const std::vector<std::string> lines = verdicts(err);
        EXPECT_EQ(lines.size(), kWindows) << c.name << err;
        for (const std::string& line : lines) {
            EXPECT_EQ(corvane_test::mask_numbers(line, c.masked), c.verdict) << c.name << ": " << line;
            uint32_t edges = 0;
            if (std::string_view(c.mash) == "1") {
                EXPECT_TRUE(corvane_test::number_after(line, "mash_edges=", &edges) && edges > 0) << line;
            }
        }
    }
}

}  // namespace
