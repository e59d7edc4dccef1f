// The crossing probe: watched addresses from the switch or the setter, per-frame counts, and the
// one-time stop when an armed threshold is passed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/diag/debug_server.h"
#include "runtime/interp/xprobe.h"
#include "tests/interp/interp_fixture.h"

namespace interp_test {
namespace {

class XprobeTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        dirty_ram_xprobe_reset();
        s_frame_count = 0;
    }
    void TearDown() override
    {
        unsetenv("PSX_XPROBE_WATCH");
        dirty_ram_xprobe_reset();
        InterpTest::TearDown();
    }
};

TEST_F(XprobeTest, WatchListReadFromSwitchInAnyBaseAndSeparator)
{
    setenv("PSX_XPROBE_WATCH", "0x8001A954, 65536;0x1F0\t 0", 1);
    dirty_ram_xprobe_reset();
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 4u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0), 0x1A954u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1), 0x10000u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2), 0x1F0u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(4), 0u);
}

TEST_F(XprobeTest, CrossingsAreCountedPerFrameOnlyAtWatchedAddresses)
{
    const uint32_t watch[] = {0x8001A954};
    dirty_ram_xprobe_watch_set(watch, 1);
    dirty_ram_xprobe_call_note(&cpu_, 0x8001A954, kCode, 1);
    dirty_ram_xprobe_call_note(&cpu_, 0x8001A954, kCode, 1);
    dirty_ram_xprobe_call_note(&cpu_, 0x80020000, kCode, 1);  // not watched
    s_frame_count = 1;
    dirty_ram_xprobe_call_note(&cpu_, 0x8001A954, kCode, 2);
    const std::string json = dirty_ram_xprobe_json();
    EXPECT_NE(json.find("\"watched\":[108884]"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"frame\":0,\"crossings\":2,"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"frame\":1,\"crossings\":1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"site\":2}"), std::string::npos) << json;
}

TEST_F(XprobeTest, ArmedFrameTripStopsAfterWarmup)
{
    const uint32_t watch[] = {kCode};
    dirty_ram_xprobe_watch_set(watch, 1);
    dirty_ram_xprobe_arm(2, 0, 1);
    for (int i = 0; i < 4; ++i)
        dirty_ram_xprobe_call_note(&cpu_, kCode, 0, 1);  // frame 0: still warming up
    s_frame_count = 1;
    dirty_ram_xprobe_call_note(&cpu_, kCode, 0, 1);
    dirty_ram_xprobe_call_note(&cpu_, kCode, 0, 1);
    EXPECT_EXIT((enter_folder(), dirty_ram_xprobe_call_note(&cpu_, kCode, 0, 1)), ::testing::ExitedWithCode(1),
                "xprobe: interp<->compiled boundary onset trip");
}

}  // namespace
}  // namespace interp_test
