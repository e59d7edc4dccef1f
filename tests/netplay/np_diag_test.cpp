// The diagnostics file: a summary line once per match, a status line every interval (500 ms by
// default), a new file for a new match, and no TURN secret anywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/netplay/np_harness.h"
#include "tests/support/temp_folder.h"

namespace {

// The switches are read once per process, so they are set before anything reads them.
const int kDiagOn = setenv("PSX_NET_DIAG", "1", 1) | setenv("PSX_RB_PAD_LOG", "1", 1) | setenv("PSX_START_CONSUMER", "1 ", 1) |
                    setenv("PSX_RB_PAD_TRACE", "1", 1);

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct LonePeer {
    np_test::ToyMachine toy;
    int64_t now = 5000;

    void start(const char* peer)
    {
        toy.clock = &now;
        np_test::g_toy = &toy;
        psx_netplay_bind_machine(np_test::toy_machine());
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.enabled = 1;
        psx_netplay_copy_address(c.bind, "127.0.0.1:0");
        psx_netplay_copy_address(c.peer, peer);
        ASSERT_EQ(0, psx_netplay_start(&c));
    }
    void run_ms(int ms)
    {
        for (int i = 0; i <= ms; ++i, ++now)
            psx_netplay_pump();
    }
};

TEST(NetplayDiag, SummaryOncePerMatchThenAStatusLineEveryInterval)
{
    ASSERT_EQ(0, kDiagOn);
    corvane_test::TempWorkingFolder folder("np_diag");
    LonePeer p;
    p.start("127.0.0.1:9");
    p.run_ms(2000);
    std::string text = corvane_test::TempFolder::read("saves/netplay/net_diag.jsonl");
    EXPECT_EQ(1u, count_of(text, "{\"type\":\"summary\""));
    EXPECT_EQ(5u, count_of(text, "{\"t_ms\":")) << text;
    EXPECT_NE(text.find("\"peer\":\"127.0.0.1:9\""), std::string::npos) << text;
    EXPECT_EQ(std::string::npos, text.find("pass"));

    // A second match in the same process starts the file over.
    psx_netplay_shutdown();
    p.start("");
    p.run_ms(600);
    text = corvane_test::TempFolder::read("saves/netplay/net_diag.jsonl");
    EXPECT_EQ(1u, count_of(text, "{\"type\":\"summary\""));
    EXPECT_EQ(2u, count_of(text, "{\"t_ms\":")) << text;
    psx_netplay_shutdown();
    np_test::g_toy = nullptr;
}

TEST(NetplayDiag, ThePadLogMarksEveryChangeOfTheLocalPadWithItsStartEdges)
{
    testing::internal::CaptureStderr();
    for (uint16_t buttons : {uint16_t(0xFFFF), uint16_t(0xFFF7), uint16_t(0xFFF7), uint16_t(0xFFFE), uint16_t(0xFFFF)}) {
        const PsxNetPad pad{buttons, {0x80, 0x80, 0x80, 0x80}, 0, 1};
        psx_netplay_stage_local(&pad);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1u, count_of(err, "corvane: rb pad-log ON"));
    EXPECT_EQ(3u, count_of(err, "corvane: rb pad-edge local"));
    EXPECT_NE(err.find("buttons=ffff→fff7 press=0008 release=0000 START↓"), std::string::npos) << err;
    EXPECT_NE(err.find("buttons=fff7→fffe press=0001 release=0008 START↑"), std::string::npos) << err;
    // A value other than exactly "1" leaves a developer switch off.
    EXPECT_EQ(0u, count_of(err, "start-consumer"));
}

// The Start doubles the pad trace names, from the words it sees staged, produced and applied at
// the serial port (Start is bit 3, active low); each case is a timeline of its own.
TEST(NetplayDiag, ThePadTraceNamesEachKindOfStartDouble)
{
    constexpr uint16_t kUp = 0xFFFF, kDown = 0xFFF7;
    enum Kind { kStage, kTip, kSio };
    struct Step {
        Kind kind;
        uint32_t tick;
        uint16_t buttons;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* verdict;  // null: no verdict at all
    } kCases[] = {
        {"pulse", {{kSio, 10, kDown}, {kSio, 11, kUp}, {kSio, 13, kDown}},
         "VERDICT pulse slot=0 sim=13 release=11 gap=2 "},
        {"multipress", {{kSio, 100, kDown}, {kSio, 101, kUp}, {kSio, 150, kDown}},
         "VERDICT multipress slot=0 sim=150 release=101 gap=49 "},
        {"far apart", {{kSio, 200, kDown}, {kSio, 201, kUp}, {kSio, 262, kDown}}, nullptr},
        {"dup_sio", {{kSio, 300, kDown}, {kSio, 300, kUp}, {kSio, 300, kDown}},
         "VERDICT dup_sio slot=0 sim=300 press=300 "},
        {"sample_vs_apply", {{kStage, 400, kDown}, {kSio, 405, kDown}},
         "VERDICT sample_vs_apply slot=0 sim=405 stage=400 D=5 "},
        {"tip_without_stage", {{kTip, 500, kDown}}, "VERDICT tip_without_stage slot=0 sim=500 staged=ffff produced=fff7 "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        np_pad_trace_forget();
        testing::internal::CaptureStderr();
        for (const Step& s : c.steps) {
            if (s.kind == kStage)
                np_pad_trace_stage(s.tick, s.buttons, s.buttons, false);
            else if (s.kind == kTip)
                np_pad_trace_tip(s.tick, kUp, s.buttons);
            else
                np_pad_trace_sio(0, s.tick, s.buttons);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.verdict ? 1u : 0u, count_of(err, "pad-trace VERDICT")) << err;
        if (c.verdict) {
            EXPECT_NE(err.find(c.verdict), std::string::npos) << err;
        }
        // Every change of a watched word is a line of its own, with its rollback context.
        EXPECT_GE(count_of(err, " tip_hold=0 resim=0 episode=0 D=0\n"), 1u) << err;
    }
}

}  // namespace
