// The launcher's netplay launch data as a session configuration, the netplay start's refusals,
// each naming its reason, and what a started session is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/launcher_game_info.h"
#include "app/netplay_launch.h"
#include "app/netplay_start.h"
#include "host/frame_skip.h"
#include "host/frontend_hooks.h"
#include "host/host_settings.h"
#include "runtime/sio/sio.h"
#include "tests/support/temp_folder.h"

namespace {

// Follows a netplay session from launch data to its start. The launcher's data goes into a
// PsxNetplayConfig, the lobby's match settings into working values and host settings, and the BIOS
// choice into the launch options. The start then checks disc and endpoints and hands the
// configuration to a start function, here a fake that records it. Host settings, the forced-pad
// flag, the BIOS token and the disc fingerprint are process-wide, so a test must set what it
// depends on and put it back for the next one.
PsxNetplayConfig s_started{};
int s_start_result = 0;
int s_start_calls = 0;

// Stands in for the real session start: counts the call, copies the configuration it was given and
// returns s_start_result. The copy lets a test read the values as they were at the moment of the
// call.
int fake_start(const PsxNetplayConfig* c)
{
    ++s_start_calls;
    s_started = *c;
    return s_start_result;
}

// An enabled configuration with session id 7 and the given endpoints, on top of the library's
// defaults. Tests rely on the 7 in the expected messages.
PsxNetplayConfig config(const char* bind, const char* peer)
{
    PsxNetplayConfig c{};
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.session_id = 7;
    // strncpy writes no terminator when the text fills its limit. The limit is one less than the
    // field and c was zeroed, so the last byte stays 0.
    std::strncpy(c.bind, bind, sizeof c.bind - 1);
    std::strncpy(c.peer, peer, sizeof c.peer - 1);
    return c;
}

TEST(NetplayLaunch, LaunchDataBecomesTheSessionConfiguration)
{
    PsxNetplayConfig c = config("", "");
    host_settings_edit().netplay_from_lobby = 0;
    // A zeroed launch has valid == 0: the call must return false and leave the lobby flag at 0.
    KeelLauncherCNetplayLaunch none{};
    EXPECT_FALSE(apply_netplay_launch(none, &c));
    EXPECT_EQ(host_settings().netplay_from_lobby, 0);

    KeelLauncherCNetplayLaunch l{};
    l.valid = 1;
    l.local_slot = 1;
    l.input_player = -1;
    l.input_delay = 3;
    // Deliberately neither 0 nor 1: the configuration must hold exactly 1 afterwards, so a plain
    // copy of the 5 would fail. rollback = 2 below likewise has to come out as kNetModeRollback.
    l.force_turn = 5;
    l.rollback = 2;
    l.session_id = 42;
    l.seat_mask = 0x3;
    // Filling the whole field leaves no end to the string, so the reader must stop at the field's
    // size. The expected result is 63 characters, in the configuration and in the printed line.
    std::memset(l.bind_endpoint, 'b', sizeof l.bind_endpoint);  // no terminator
    std::strcpy(l.peer_endpoint, "10.0.0.2:7000");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(apply_netplay_launch(l, &c));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.players, 2) << "no seat count given";
    EXPECT_EQ(c.force_turn, 1);
    EXPECT_EQ(c.force_input_relay, 0);
    EXPECT_EQ(c.mode, kNetModeRollback);
    EXPECT_EQ(std::string(c.bind), std::string(63, 'b'));
    EXPECT_EQ(host_settings().netplay_from_lobby, 1);
    EXPECT_EQ(out, "corvane: launcher netplay slot=1 slots=2 mask=0x3 bind=" + std::string(63, 'b') +
                       " peer=10.0.0.2:7000 session=42\n");
    host_settings_edit().netplay_from_lobby = 0;
}

// The lobby's match settings replace the local ones only where they say something; a forced
// digital pad keeps multitap analog off, and only a known BIOS choice is taken.
TEST(NetplayLaunch, TheLobbysMatchSettingsReplaceTheLocalOnes)
{
    struct Case {
        uint32_t valid, multitap_analog;
        int force_digital;
        int32_t aspect_num, aspect_den;
        const char* language;
        const char* bios;
        bool want_analog;
        int want_num, want_den;
        const char* want_language;
        const char* want_bios;
    };
    // Row one is not valid, so its otherwise good values change nothing. Row two is taken whole.
    // Row three has the pads forced to digital, an aspect of 0:3, which is refused as a pair so
    // that 4:3 stays, and empty texts, which keep "en" and no BIOS. Row four names a BIOS choice
    // that is not known, "retail", and ends with an empty token.
    for (const Case& c : {Case{0, 1, 0, 16, 9, "fr", "scph1001", false, 4, 3, "en", ""},
                          Case{1, 1, 0, 16, 9, "fr", "scph1001", true, 16, 9, "fr", "scph1001"},
                          Case{1, 1, 1, 0, 3, "", "", false, 4, 3, "en", ""},
                          Case{1, 0, 0, 0, 0, "", "retail", false, 4, 3, "en", ""}}) {
        PsxLobbyMatchCaps caps{};
        caps.valid = c.valid;
        caps.multitap_analog = c.multitap_analog;
        caps.aspect_num = c.aspect_num;
        caps.aspect_den = c.aspect_den;
        std::strcpy(caps.language, c.language);
        std::strcpy(caps.session_bios, c.bios);
        ShellWorkingValues values;
        values.multitap_analog = false;
        g_force_digital_pads = c.force_digital;
        // Each row starts again at 4:3 with no BIOS token, so a value taken in row two cannot pass
        // for a result of row three.
        host_settings_edit().video_aspect_num = 4;
        host_settings_edit().video_aspect_den = 3;
        yx_np_set_session_bios_token(nullptr);
        apply_lobby_match_caps(&caps, &values);
        EXPECT_EQ(values.multitap_analog, c.want_analog) << c.valid << c.force_digital;
        // The port's own setting is not reset between rows, so it has a known value only where the
        // caps were valid and applied.
        if (c.valid) {
            EXPECT_EQ(sio_get_multitap_analog(), c.want_analog ? 1 : 0);
        }
        EXPECT_EQ(host_settings().video_aspect_num, c.want_num);
        EXPECT_EQ(host_settings().video_aspect_den, c.want_den);
        EXPECT_EQ(values.language, c.want_language);
        EXPECT_EQ(yx_np_session_bios(), c.want_bios);
    }
    g_force_digital_pads = 0;
    yx_np_set_session_bios_token(nullptr);
}

// The match's BIOS choice picks this run's image without touching the preference; a retail image
// the match needs but nobody can find ends the launch.
TEST(NetplayLaunch, TheMatchsBiosChoicePicksTheImageForThisRunOnly)
{
    corvane_test::TempFolder folder("session_bios");
    // Both search folders are the same temporary folder and nothing is written into it, so the
    // retail image of the last row cannot be found.
    const RuntimeFolders folders{folder.path(), folder.path()};
    struct Case {
        const char* token;
        // Empty when the launch goes on, otherwise the exit code that ends it.
        std::optional<int> end;
        const char* bios;
        bool given;
        const char* line;
    };
    // An empty token leaves the path and bios_given alone. "openbios" replaces the path and marks
    // it as given. "scph1001" needs a retail image, so the launch ends with 1, and the path is
    // still the preferred "mine.bin".
    for (const Case& c : {Case{"", std::nullopt, "mine.bin", false, ""},
                          Case{"openbios", std::nullopt, "bios/openbios.bin", true, "session BIOS = OpenBIOS"},
                          Case{"scph1001", 1, "mine.bin", false, "no validated dump found"}}) {
        LaunchOptions options;
        options.bios_path = "mine.bin";
        options.netplay.enabled = 1;
        yx_np_set_session_bios_token(c.token);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(apply_session_bios(&options, folders), c.end) << c.token;
        const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(options.bios_path, c.bios) << c.token;
        EXPECT_EQ(options.bios_given, c.given) << c.token;
        // An empty expected line is found at position 0 in any output, so the first row makes no
        // demand on what is printed.
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
        // A failed lookup must also clear the token, so that no BIOS choice is left standing for a
        // session that did not come about.
        if (c.end) {
            EXPECT_EQ(yx_np_session_bios(), "");
        }
    }
    yx_np_set_session_bios_token(nullptr);
}

TEST(NetplayStart, InputPlayerFallsToTheFirstHostPlayerWithADevice)
{
    // Mode 0 means no device. A request of 0 or 1 is kept, even for player 0 with modes {0, 2}.
    // With -1 the first nonzero mode decides: {0, 2} gives 1 and {1, 2} gives 0. The last row asks
    // for player 5, out of range, and no player has a device, which leaves 0.
    const struct {
        int32_t requested;
        int32_t modes[2];
        int32_t expected;
    } cases[] = {{0, {0, 2}, 0}, {1, {1, 0}, 1}, {-1, {0, 2}, 1}, {-1, {1, 2}, 0}, {5, {0, 0}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(netplay_input_player(c.requested, c.modes), c.expected) << c.requested;
}

TEST(NetplayStart, RefusalsNameTheirReasonAndNeverStartTheSession)
{
    // Each row fails at another point: no fingerprint at all, a disc path that does not exist, an
    // empty bind, and a start function that returns -3. The rows with a missing disc path or empty
    // bind carry an earlier fingerprint, so that they get past the first check.
    const struct {
        const char* disc;
        bool earlier_fp;
        const char* bind;
        int start_result;
        const char* err;
    } cases[] = {
        {"", false, "0.0.0.0:7000", 0,
         "corvane: netplay refused — no verified disc TOC fingerprint (mount the supported .cue dump)\n"},
        {"/nowhere/game.cue", true, "0.0.0.0:7000", 0, "corvane: netplay refused — disc mount not valid for online ("},
        {"", true, "", 0, "corvane: netplay refused — empty bind (bind='' peer='10.0.0.2:7000' session=7)\n"},
        {"", true, "0.0.0.0:7000", -3,
         "corvane: netplay start failed (-3) — built without keel-net, or bind/peer invalid (slot=0 "
         "bind=0.0.0.0:7000 peer=10.0.0.2:7000)\n"},
    };
    for (const auto& c : cases) {
        g_session_netplay_disc_ok = c.earlier_fp;
        yx_np_set_session_disc_fp(c.earlier_fp ? "toc:0123" : "");
        s_start_result = c.start_result;
        s_start_calls = 0;
        PsxNetplayConfig cfg = config(c.bind, "10.0.0.2:7000");
        NetplayStartPlan plan;
        plan.disc_path = c.disc;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // The result is 1 for every refusal. The start function's own -3 appears only in the
        // message.
        EXPECT_EQ(netplay_start_session(&cfg, plan, fake_start), 1) << c.err;
        const std::string err = testing::internal::GetCapturedStderr();
        // The text is thrown away, but the capture has to be closed: GoogleTest allows one open
        // capture per stream, and the next row opens another.
        testing::internal::GetCapturedStdout();
        // rfind with position 0 can match only at the start, so this is a prefix test. It lets the
        // disc row stop at the opening bracket, before the detail that follows.
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
        // Only the row with a nonzero start_result gets as far as the start function; the other
        // refusals come before it.
        EXPECT_EQ(s_start_calls, c.start_result != 0 ? 1 : 0) << c.err;
        if (c.disc[0] != '\0') {
            // A disc that does not pass replaces the earlier fingerprint: nothing is left to trust.
            EXPECT_FALSE(g_session_netplay_disc_ok);
            EXPECT_TRUE(yx_np_session_disc_fp().empty());
        }
    }
    g_session_netplay_disc_ok = false;
    yx_np_set_session_disc_fp({});
}

TEST(NetplayStart, AStartedSessionHasTwoSeatsAndAnInputPlayer)
{
    g_session_netplay_disc_ok = true;
    yx_np_set_session_disc_fp("toc:0123");
    s_start_result = 0;
    // A leftover from an earlier session: a successful start must set the watermark back to 0.
    set_netplay_present_sim_watermark(50);
    PsxNetplayConfig cfg = config("0.0.0.0:7000", "10.0.0.2:7000");
    // Four slots are asked for, but the start function must receive two.
    cfg.slots = 4;
    cfg.input_player = -1;
    NetplayStartPlan plan;
    // With input_player at -1, host player 1 is the first one with a device, so the expected input
    // player is 1.
    plan.player_modes[1] = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(netplay_start_session(&cfg, plan, fake_start), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_started.slots, 2);
    EXPECT_EQ(s_started.input_player, 1);
    EXPECT_EQ(netplay_present_sim_watermark(), 0u);
    EXPECT_NE(out.find(" slot=0 input_player=1 delay="), std::string::npos) << out;
    EXPECT_NE(out.find(" bind=0.0.0.0:7000 peer=10.0.0.2:7000 session=7\n"), std::string::npos) << out;
    apply_netplay_local_viewport_aspect(0);
    g_session_netplay_disc_ok = false;
    yx_np_set_session_disc_fp({});
}

}  // namespace
