// The determinism self-check on the demo: the product, headless, snapshots the running demo,
// records a span of frames and replays it from the snapshot, with released pads and with the
// seeded mash, and every window must pass, its replays on the recording's timing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace {

// The first window opens at present 900; the host frame counter comes back to the snapshot's at
// each replay, so the run ends a little after the window's recording.
inline constexpr uint32_t kFrames = 960;
inline constexpr auto kRunLimit = std::chrono::minutes(4);

TEST(DemoSelfcheck, ReplaysFromASnapshotMatchFrameByFrame)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    for (const char* mash : {"0", "1"}) {
        corvane_test::TempFolder folder("corvane_selfcheck");
        demo_product::lay_out(folder.path(), CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
        auto env = demo_product::headless_env(kFrames);
        env["PSX_RB_SELFCHECK"] = "1";
        env["PSX_RB_SELFCHECK_MASH"] = mash;
        demo_product::Run run(folder.path(), {"--headless"}, env);
        const int status = run.wait(kRunLimit);
        const std::string err = run.err();
        ASSERT_EQ(status, 0) << run.out() << err;
        EXPECT_NE(err.find("corvane: selfcheck enabled interval=600 span=32"), std::string::npos) << err;
        EXPECT_NE(err.find("corvane: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32"), std::string::npos) << err;
        EXPECT_EQ(err.find("FAIL"), std::string::npos) << err;
        EXPECT_EQ(err.find("aborted"), std::string::npos) << err;
        // A replay starts on the recording's timing: the snapshot holds the devices serviced up to
        // its cycle count, so no frame differs from the recording in its clock part.
        const size_t verdict = err.find("corvane: selfcheck win#1 PASS");
        ASSERT_NE(verdict, std::string::npos);
        const std::string line = err.substr(verdict, err.find('\n', verdict) - verdict);
        const size_t drift = line.find("restore-drift");
        ASSERT_NE(drift, std::string::npos) << line;
        EXPECT_EQ(line.find("clk", drift), std::string::npos) << line;
        if (mash[0] == '1') {
            EXPECT_NE(err.find(" mash_edges="), std::string::npos) << err;
        }
    }
}

}  // namespace
