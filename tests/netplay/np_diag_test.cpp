// The diagnostics file: a summary line once per match, a status line every interval (500 ms by
// default), a new file for a new match, and no TURN secret anywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/netplay/np_harness.h"
#include "tests/support/temp_folder.h"

namespace {

// The switch is read once per process, so it is set before anything reads it.
const int kDiagOn = setenv("PSX_NET_DIAG", "1", 1);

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

}  // namespace
