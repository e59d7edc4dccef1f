// The crossing probe: watched addresses from the switch or the setter, per-frame counts, and the
// one-time stop when an armed threshold is passed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "runtime/diag/debug_server.h"
#include "runtime/interp/interp_site_counters.h"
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

// The per-frame counters of the re-entry sites: the largest count of a frame, the current frame's
// count, and a history entry for each finished frame that had entries. The fragment is three key
// lines that complete a JSON object.
TEST_F(XprobeTest, ReentrySiteCountersKeepTheirFrames)
{
    const auto fragment = [] {
        char text[0x2000];
        const int n = dirty_ram_re954_json(text, sizeof text);
        return nlohmann::json::parse("{" + std::string(text, size_t(n)) + "\"end\":0}");
    };
    const nlohmann::json before = fragment();
    const uint32_t history_before = uint32_t(before["dispatch_80046264"]["history"].size());
    s_frame_count = 1000;
    for (int i = 0; i < 3; ++i)
        interp_site_note_dispatch(kInterpSecondDispatchSite);
    interp_site_note_dispatch(0x80010000);  // not a watched site
    s_frame_count = 1001;
    interp_site_note_dispatch(kInterpSecondDispatchSite);
    const nlohmann::json after = fragment();
    const nlohmann::json& site = after["dispatch_80046264"];
    EXPECT_EQ(site["cur_frame"], 1001);
    EXPECT_EQ(site["cur_count"], 1);
    EXPECT_GE(site["max_per_frame"], 3);
    ASSERT_EQ(site["history"].size(), std::min<size_t>(history_before + 1, 32));
    EXPECT_EQ(site["history"].back()["f"], 1000);
    EXPECT_EQ(site["history"].back()["n"], 3);
    EXPECT_TRUE(after.contains("reentry_interp_8001A954"));

    char tiny[8];
    EXPECT_EQ(dirty_ram_re954_json(tiny, sizeof tiny), 0);  // no line fits: nothing, terminated
    EXPECT_EQ(tiny[0], '\0');
}

}  // namespace
}  // namespace interp_test
