// The determinism self-check on the demo: the product, headless, snapshots the running demo,
// records a span of frames and replays it from the snapshot. A clean run, with released pads and
// with the seeded mash, passes every window with its replays exactly on the recording (no restore
// drift in any part); the fault switch changes one frame of the first replay and every window fails.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace {

// Windows open at present 900 and about 650 presents after each verdict: six windows, among them
// snapshots taken while the CD-ROM reads and just before it raises an interrupt.
inline constexpr uint32_t kFrames = 4200;
inline constexpr size_t kWindows = 6;
inline constexpr auto kRunLimit = std::chrono::minutes(4);

std::vector<std::string> verdicts(const std::string& err)
{
    static const std::regex verdict("corvane: selfcheck win#[0-9]+ (PASS|FAIL) [^\n]*");
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), verdict); it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    return lines;
}

TEST(DemoSelfcheck, CleanWindowsPassWithoutDriftAndTheFaultSwitchFailsThem)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    struct Case {
        const char* name;
        const char* mash;
        const char* fault;
        // What every verdict line holds.
        std::regex verdict;
    };
    const Case cases[] = {
        {"released pads", "0", "0",
         std::regex("win#[0-9]+ PASS warm-resim\\(#2vs#3\\) 32/32; cold\\(#1vs#2\\) mismatched=0/32; "
                    "restore-drift 0/32 \\(pass=[0-9]+ fail=0\\)$")},
        {"mash", "1", "0",
         std::regex("win#[0-9]+ PASS warm-resim\\(#2vs#3\\) 32/32; cold\\(#1vs#2\\) mismatched=0/32; "
                    "restore-drift 0/32 \\(pass=[0-9]+ fail=0\\) mash_edges=[1-9][0-9]*$")},
        // The changed frame of replay 1 is frame 16: only the cold comparison sees it, and the
        // window fails all the same.
        {"fault", "0", "1",
         std::regex("win#[0-9]+ FAIL warm-resim\\(#2vs#3\\) mismatched=0/32 first_idx=0; cold\\(#1vs#2\\) "
                    "mismatched=1/32 first_idx=16; restore-drift 0/32 \\(pass=0 fail=[0-9]+\\)$")},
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
        for (const std::string& line : lines)
            EXPECT_TRUE(std::regex_search(line, c.verdict)) << c.name << ": " << line;
    }
}

}  // namespace
