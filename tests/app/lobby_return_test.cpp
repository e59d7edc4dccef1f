// The way back to the lobby after a match: a LAN lobby reopened with its start taken back, a second
// start that every seat receives, and the rematch launcher run's results.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/launcher_game_info.h"
#include "app/launcher_handoff.h"
#include "app/lobby_return.h"
#include "app/shell_settings.h"
#include "host/host_settings.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_proto.h"
#include "tests/launcher/lan_test_peer.h"
#include "tests/support/temp_folder.h"

namespace {

using lan_test::Peer;

int32_t s_launcher_result = 0;
KeelLauncherCNetplayLaunch s_launch{};
// What the stand-in launcher's player types: a BIOS path and a disc to play (empty: none).
std::string s_typed_bios, s_chosen_disc;

LauncherHandoffOps fake_ops()
{
    return LauncherHandoffOps{
        [] { return true; },
        [] {},
        [](const char*, KeelLauncherCSettings* settings, const KeelLauncherCGameInfo*, void*, const char*, char* out,
           size_t out_size) -> int32_t {
            settings->netplay_launch = s_launch;
            std::snprintf(settings->bios_path, sizeof settings->bios_path, "%s", s_typed_bios.c_str());
            std::snprintf(out, out_size, "%s", s_chosen_disc.c_str());
            return s_launcher_result;
        },
        [](char*, size_t) -> int32_t { return 0; },
        [](const std::string&, const std::string&) {},
    };
}

class LobbyReturn : public testing::Test {
protected:
    void SetUp() override
    {
        shell_settings_reset();
        base_ = lan_test::free_port_base();
        ASSERT_NE(base_, 0);
        yx_np_lan_set_network(lan_test::kLoopback, base_);
        startup_.folders = runtime_folders_for(cwd_.path(), true);
        host_settings_edit().runtime_settings_path = cwd_.path() / "settings.toml";
        startup_.values.game_name = "Moth Crown";
        startup_.values.memcard_dir = cwd_.path();
        char bind[96];
        std::snprintf(bind, sizeof bind, "0.0.0.0:%d", base_);
        ASSERT_EQ(yx_np_create("Room", bind, nullptr, nullptr, 1, 2), 0);
    }
    void TearDown() override
    {
        yx_np_leave();
        yx_np_set_session_bios_token(nullptr);
        s_launch = {};
        s_typed_bios.clear();
        s_chosen_disc.clear();
    }
    std::optional<std::string> pump_until(Peer& peer, const std::string& prefix)
    {
        for (int i = 0; i < 50; ++i) {
            yx_np_lan_udp_pump();
            if (std::optional<std::string> d = peer.recv_starting(prefix, 10))
                return d;
        }
        return std::nullopt;
    }
    // One match: the guest keeps its seat, the host starts, every launcher takes its launch record.
    KeelLauncherCNetplayLaunch play_match(Peer& guest)
    {
        guest.send(uint16_t(base_), "TESK3 JOIN\nidG\nGuest\n\nopenbios\n1\n0\n");
        EXPECT_TRUE(pump_until(guest, "TESK4 UPDATE"));
        EXPECT_EQ(yx_np_request_start(nullptr), 0);
        EXPECT_TRUE(guest.recv_starting("TESK1 START", 500));
        KeelLauncherCNetplayLaunch l{};
        EXPECT_EQ(yx_np_launch_pending(), 1);
        EXPECT_EQ(yx_np_fill_launch(&l), 1);
        yx_np_clear_launch_pending();
        return l;
    }

    corvane_test::TempWorkingFolder cwd_{"lobby_return"};
    ShellStartup startup_;
    int base_ = 0;
};

TEST_F(LobbyReturn, LanLobbyReopensForASecondMatch)
{
    Peer guest;
    const KeelLauncherCNetplayLaunch first = play_match(guest);
    yx_np_lan_reopen_after_match();
    YxLanLobbyState s;
    ASSERT_TRUE(yx_np_read_lan_state(&s));
    EXPECT_FALSE(s.started);
    EXPECT_EQ(yx_np_launch_pending(), 0);
    // The guest's address went with the match: its seat waits for its next join, and until then
    // there is no one a start could reach.
    EXPECT_EQ(s.seat_names[1], "");
    EXPECT_EQ(yx_np_member_count(), 1);
    EXPECT_EQ(yx_np_request_start(nullptr), -1);
    guest.drain();
    const std::optional<std::string> update = [&] {
        guest.send(uint16_t(base_), "TESK3 JOIN\nidG\nGuest\n\nopenbios\n1\n0\n");
        return pump_until(guest, "TESK3 UPDATE");
    }();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->substr(0, std::strlen("TESK3 UPDATE\n2\n0\n0\n")), "TESK3 UPDATE\n2\n0\n0\n");
    const KeelLauncherCNetplayLaunch second = play_match(guest);
    EXPECT_EQ(second.valid, 1);
    EXPECT_EQ(second.session_id, first.session_id + 1);
}

TEST_F(LobbyReturn, RematchLauncherPlaysTheNextMatchOrLeavesTheLobby)
{
    s_launch.valid = 1;
    s_launch.local_slot = 1;
    s_launch.session_id = 77;
    s_launch.slot_count = 2;
    s_launcher_result = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_rematch_launcher(&startup_, "corvane", fake_ops()), std::nullopt);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvane: rematch from lobby (netplay=1)\n"), std::string::npos) << out;
    EXPECT_EQ(startup_.options.netplay.enabled, 1);
    EXPECT_EQ(startup_.options.netplay.session_id, 77u);
    EXPECT_EQ(host_settings().netplay_from_lobby, 1);

    s_launch = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_rematch_launcher(&startup_, "corvane", fake_ops()), std::nullopt);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(startup_.options.netplay.enabled, 0);  // played without a match: netplay off
    EXPECT_EQ(host_settings().netplay_from_lobby, 0);

    s_launcher_result = 1;  // the window's close button
    EXPECT_EQ(run_rematch_launcher(&startup_, "corvane", fake_ops()), std::optional<int>(0));
    EXPECT_FALSE(g_lnch_hosting_lan);
    EXPECT_FALSE(std::filesystem::exists(yx_np_lan_file()));
}

// A rematch plays the disc it chose without remembering it in disc.cfg, keeps the BIOS path in
// bios.cfg as the player typed it, and leaves skip-movies and turbo loads as the first run left
// them, in the shell and in settings.toml.
TEST_F(LobbyReturn, ARematchKeepsTheFirstRunsRememberedChoices)
{
    cwd_.write("disc.cfg", "first.cue\n");
    cwd_.write("bios/mine.bin", std::string(512 * 1024, '\0'));
    cwd_.write("settings.toml", "[video]\nauto_skip_fmv = true\nfast_boot = true\n");
    const std::filesystem::path disc = cwd_.write("second.bin", "disc");
    s_typed_bios = "bios/./mine.bin";
    s_chosen_disc = disc.string();
    host_settings_edit().auto_skip_fmv = 1;
    host_settings_edit().turbo_loads_enabled = 1;
    s_launcher_result = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_rematch_launcher(&startup_, "corvane", fake_ops()), std::nullopt);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(corvane_test::TempFolder::read(cwd_.path() / "disc.cfg"), "first.cue\n");
    EXPECT_EQ(startup_.values.disc_path, std::filesystem::absolute(disc));
    EXPECT_EQ(corvane_test::TempFolder::read(cwd_.path() / "bios.cfg"), "bios/./mine.bin\n");
    EXPECT_EQ(host_settings().auto_skip_fmv, 1);
    EXPECT_EQ(host_settings().turbo_loads_enabled, 1);
    const std::string saved = corvane_test::TempFolder::read(cwd_.path() / "settings.toml");
    EXPECT_NE(saved.find("auto_skip_fmv     = true\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("fast_boot         = true\n"), std::string::npos) << saved;

    // A record that names no BIOS leaves bios.cfg empty and plays the program's own image.
    s_typed_bios.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_rematch_launcher(&startup_, "corvane", fake_ops()), std::nullopt);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(corvane_test::TempFolder::read(cwd_.path() / "bios.cfg"), "\n");
    EXPECT_EQ(startup_.options.bios_path, "bios/openbios.bin");
}

}  // namespace
