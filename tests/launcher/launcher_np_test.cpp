// The netplay screens' operations against a stand-in callback record: the automatic input delay
// and prediction at Play, port texts, the lobby error line, joining, launching and the room's seats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/launcher_np_lobby.h"
#include "launcher/netplay/launcher_np_record.h"
#include "launcher/netplay/launcher_np_room.h"
#include "launcher/netplay/launcher_np_rules.h"
#include "launcher/netplay/launcher_np_settings_file.h"
#include "tests/launcher/fake_mods.h"
#include "tests/launcher/fake_netplay.h"
#include "tests/support/temp_folder.h"

namespace {

using launcher_test::FakeNetplay;
using launcher_test::member;

struct NetplayScreens : ::testing::Test {
    FakeNetplay net;
    KeelLauncherCGameInfo info = net.game_info();
    std::unique_ptr<LauncherModel> m = launcher_test::make_model(&info);
};

TEST_F(NetplayScreens, PlayPicksDelayAndPredictionFromTheHighestRemoteLatency)
{
    struct Case {
        bool rollback;
        int32_t force_turn;
        int32_t latency;
        int32_t delay;
        int32_t prediction;  // -1: not sent
    };
    // In the rollback rows prediction is the delay plus 4, for example 3 and 7 or 10 and 14. The
    // row pairs 49/50 and 219/220 sit on either side of a step in the delay. An unknown latency of
    // -1 gives the lowest delay, and force_turn raises the delay only with rollback: at 34 without
    // it, both settings give 5.
    const Case cases[] = {
        {true, 0, 49, 3, 7},    {true, 0, 50, 4, 8},    {true, 0, 300, 10, 14}, {true, 0, -1, 3, 7},
        {true, 1, 0, 7, 11},    {true, 1, 130, 8, 12},  {true, 1, 219, 9, 13},  {true, 1, 220, 10, 14},
        {false, 0, 0, 4, -1},   {false, 0, 1, 4, -1},   {false, 0, 34, 5, -1},  {false, 0, 600, 20, -1},
        {false, 1, 34, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rollback " << c.rollback << " turn " << c.force_turn << " at " << c.latency);
        // The local player's own latency never counts, however high.
        net.members = {member(0, "Host", true, 900), member(1, "Guest", false, c.latency)};
        net.force_turn = c.force_turn;
        // -1 is outside the values that can be sent, so a field still holding it afterwards proves
        // that the call was not made.
        net.delay_sent = net.prediction_sent = -1;
        m->np_rollback = c.rollback;
        // 6 matches none of the expected predictions, so without rollback it shows that Play left
        // the stored value alone.
        m->np_input_prediction = 6;
        np_room_play(m.get());
        EXPECT_EQ(net.delay_sent, c.delay);
        EXPECT_EQ(m->np_input_delay, c.delay);
        EXPECT_EQ(net.prediction_sent, c.prediction);
        EXPECT_EQ(m->np_input_prediction, c.prediction < 0 ? 6 : c.prediction);
        EXPECT_EQ(net.rollback_sent, c.rollback ? 1 : 0);
        EXPECT_EQ(net.ready_sent, 1);
        EXPECT_STREQ(m->np_status, "Starting match…");
    }
}

TEST_F(NetplayScreens, ManualValuesAreKeptAtPlayAndClampedWhenTyped)
{
    // A guest at 150 would lead Play to pick its own delay, which makes it visible below that the
    // manual one survives.
    net.members = {member(0, "Host", true, 0), member(1, "Guest", false, 150)};
    // Typed values are clamped before they are stored and sent: a delay of 25 becomes 20, and a
    // prediction of 1 becomes 2.
    np_lobby_set_input_delay(m.get(), 25);
    EXPECT_EQ(m->np_input_delay, 20);
    EXPECT_EQ(net.delay_sent, 20);
    np_lobby_set_input_prediction(m.get(), 1);
    EXPECT_EQ(m->np_input_prediction, 2);
    EXPECT_EQ(net.prediction_sent, 2);

    // A manual delay stays; the automatic prediction is still derived from it.
    m->np_manual_delay = true;
    // Cleared so that the next check can tell "not sent again" from the 20 sent earlier.
    net.delay_sent = -1;
    np_room_play(m.get());
    EXPECT_EQ(net.delay_sent, -1);
    EXPECT_EQ(m->np_input_delay, 20);
    // The delay of 20 plus 4 would be 24, but prediction stops at 16.
    EXPECT_EQ(net.prediction_sent, 16);

    // A start result other than 0 is a refusal, and its message replaces the "Starting match…"
    // line.
    net.start_result = 1;
    np_room_play(m.get());
    EXPECT_STREQ(m->np_status, "Could not start lobby (need at least two players, or server rejected start).");
}

TEST(NetplayRules, PortTexts)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Only plain decimal digits from 1 to 65535 pass. The leading space and the minus sign matter
    // because common number parsers accept both, and the 20-digit text checks that an oversized
    // number does not wrap into the range.
    const Case cases[] = {{"7777", true}, {"1", true},      {"65535", true},       {"0", false},
                          {"65536", false}, {"77a7", false}, {"", false},          {"-1", false},
                          {" 7777", false}, {"99999999999999999999", false}};
    for (const Case& c : cases)
        EXPECT_EQ(np_port_text_valid(c.text), c.valid) << '"' << c.text << '"';
    EXPECT_FALSE(np_port_text_valid(nullptr));
}

TEST_F(NetplayScreens, PortAndAddressGateJoinDirectAndCreateLobby)
{
    launcher_copy_text(m->np_host_ip, sizeof m->np_host_ip, "192.168.1.20");
    // Joining and hosting keep separate port texts, so each bad value is written to both and each
    // gate is tested by itself.
    for (const char* bad : {"0", "65536", "77a7", ""}) {
        launcher_copy_text(m->np_join_port, sizeof m->np_join_port, bad);
        EXPECT_FALSE(np_join_direct(m.get())) << bad;
        launcher_copy_text(m->np_host_port, sizeof m->np_host_port, bad);
        EXPECT_FALSE(np_can_create_lobby(m.get())) << bad;
    }
    EXPECT_TRUE(net.joined_id.empty()) << "a refused port never reaches the host";

    launcher_copy_text(m->np_host_port, sizeof m->np_host_port, "7777");
    // Hosting also needs a chosen disc with a good verdict and a fingerprint. Setting these
    // together with a valid port and address opens the gate, so the next refusal can come only
    // from the address.
    m->rom_chosen = true;
    m->disc_verdict = kDiscOk;
    m->disc_fingerprint_ok = 1;
    launcher_copy_text(m->disc_fingerprint, sizeof m->disc_fingerprint, "toc");
    EXPECT_TRUE(np_can_create_lobby(m.get()));
    // This is the text shown while no address is known yet. It is not empty, so a mere check for
    // emptiness would let it through.
    launcher_copy_text(m->np_host_ip, sizeof m->np_host_ip, "Detecting...");
    EXPECT_FALSE(np_can_create_lobby(m.get()));

    launcher_copy_text(m->np_join_port, sizeof m->np_join_port, "7777");
    launcher_copy_text(m->np_join_password, sizeof m->np_join_password, "pw");
    ASSERT_TRUE(np_join_direct(m.get()));
    // The port alone was typed; the address is the model's starting value. The "lan:" prefix marks
    // the id as a direct address and not a lobby from the server.
    EXPECT_EQ(net.joined_id, "lan:127.0.0.1:7777");
    EXPECT_EQ(net.joined_password, "pw");
    // Searching backwards from position 0 tests for a prefix. The local port after it is left
    // open.
    EXPECT_EQ(net.joined_bind.rfind("0.0.0.0:", 0), 0u);
    // A direct join opens the room at once and assumes two players.
    EXPECT_TRUE(m->np_room_open);
    EXPECT_STREQ(m->np_endpoint, "127.0.0.1:7777");
    EXPECT_EQ(m->np_lobby_players, 2);
}

TEST_F(NetplayScreens, LobbyErrorCodesAndJoinResultsBecomeTheStatusLine)
{
    struct Case {
        const char* code;
        const char* text;
    };
    // Known codes have their own sentences. An unknown one is shown as it came, so "foo" still
    // tells the player something.
    const Case cases[] = {
        {"need_players", "Need two players before starting."},
        {"game_mismatch", "This lobby is for a different game."},
        {"foo", "Lobby error: foo"},
    };
    for (const Case& c : cases) {
        net.last_error = c.code;
        np_ingest_last_error(m.get(), &net.cb);
        EXPECT_STREQ(m->np_status, c.text);
        EXPECT_TRUE(net.last_error.empty()) << "cleared on the host side";
    }
    // The counter is compared with its value before the call, so the test does not depend on how
    // many clears the loop above caused.
    const int clears = net.clear_error_calls;
    np_ingest_last_error(m.get(), &net.cb);
    EXPECT_EQ(net.clear_error_calls, clears) << "no code, nothing to clear";

    KeelLauncherCNetplayLobby locked{};
    launcher_copy_text(locked.id, sizeof locked.id, "srv-1");
    locked.locked = 1;
    locked.max_players = 4;
    net.lobbies = {locked};
    // Selecting the locked lobby must only open the password prompt. The join itself waits for
    // np_join_with_password, which is why joined_id is still empty.
    m->np_selected_lobby = 0;
    np_join_selected(m.get());
    EXPECT_TRUE(m->np_join_password_open) << "a locked lobby asks for its password";
    EXPECT_TRUE(net.joined_id.empty());

    const struct {
        int32_t result;
        const char* text;
    } joins[] = {{-2, "Incorrect password."}, {-3, "No LAN/Direct IP lobby at that address."}, {5, "Could not join lobby."}};
    // A failed join leaves the prompt open so the player can try again, and any result without its
    // own sentence, here 5, gets the general one.
    for (const auto& j : joins) {
        net.join_result = j.result;
        EXPECT_FALSE(np_join_with_password(m.get()));
        EXPECT_STREQ(m->np_status, j.text);
        EXPECT_TRUE(m->np_join_password_open);
    }
    net.join_result = 0;
    EXPECT_TRUE(np_join_with_password(m.get()));
    EXPECT_FALSE(m->np_join_password_open);
    EXPECT_FALSE(m->np_room_open) << "a server lobby's room follows in_lobby";
    // The seat count comes from the lobby entry's max_players, 4 here, unlike the fixed 2 of a
    // direct join.
    EXPECT_EQ(m->np_lobby_players, 4);

    // The list holds one lobby, so index 3 stands for a selection that outlived a list refresh.
    m->np_selected_lobby = 3;
    np_join_selected(m.get());
    EXPECT_STREQ(m->np_status, "Selected lobby is no longer available.");
}

// Without the lobby's mod plan in the record a match runs no mods, whatever the player switched on
// for their own games: the room says so.
TEST_F(NetplayScreens, TheRoomTellsAMatchWithoutAModPlanRunsNoMods)
{
    launcher_test::FakeMods mods;
    mods.features = {launcher_test::feature("hud", "big", "Big HUD", "Display", true),
                     launcher_test::feature("hud", "clock", "Clock", "Display", true)};
    m->mods = &mods.p;
    char summary[256];
    ASSERT_EQ(net.cb.lobby_mod_plan_count, nullptr);
    EXPECT_FALSE(np_room_match_runs_mods(m.get()));
    np_room_mods_summary(m.get(), summary, sizeof summary);
    EXPECT_STREQ(summary, "Mods: vanilla match.");

    // With a plan present the summary names the first feature and counts the rest, so two enabled
    // features give one name and "+1 more".
    net.cb.lobby_mod_plan_count = [](void*) { return int32_t(2); };
    EXPECT_TRUE(np_room_match_runs_mods(m.get()));
    np_room_mods_summary(m.get(), summary, sizeof summary);
    EXPECT_STREQ(summary, "Mods: Big HUD +1 more");
}

TEST_F(NetplayScreens, TryLaunchCopiesTheRecordAndEndsWithPlay)
{
    net.launch.valid = 1;
    net.launch.local_slot = 1;
    net.launch.input_delay = 5;
    launcher_copy_text(net.launch.peer_endpoint, sizeof net.launch.peer_endpoint, "10.0.0.2:7777");

    // A launch needs both a pending flag and a valid record. Pending is set first so that only the
    // invalid record can hold it back.
    net.pending = true;
    net.launch.valid = 0;
    np_try_launch(m.get());
    EXPECT_EQ(m->exit_code, kExitRunning) << "an invalid record starts nothing";
    net.launch.valid = 1;

    // The lobby's mod plan cannot be committed: the launch stays pending with the provider's reason.
    KeelLauncherCModProvider mods{};
    // Static, so the captureless error callback can return it.
    static const char* reason = "mod archive missing";
    mods.commit_netplay = [](void*, const char*) { return 0; };
    mods.error = [](void*) { return reason; };
    m->mods = &mods;
    np_try_launch(m.get());
    EXPECT_EQ(m->exit_code, kExitRunning);
    EXPECT_STREQ(m->np_status, "Cannot start: mod archive missing");
    // The pending flag must survive a refused commit; clearing it here would lose the launch and
    // leave the later call nothing to retry.
    EXPECT_EQ(net.clear_pending_calls, 0);

    // Once the commit succeeds, the whole record is copied into the settings, the pending flag is
    // cleared exactly once, and the exit code tells the launcher to play.
    mods.commit_netplay = [](void*, const char*) { return 1; };
    np_try_launch(m.get());
    EXPECT_EQ(m->exit_code, kExitPlay);
    EXPECT_EQ(std::memcmp(&m->settings.netplay_launch, &net.launch, sizeof net.launch), 0);
    EXPECT_EQ(net.clear_pending_calls, 1);
}

TEST_F(NetplayScreens, LocalAddressesAreListedOnceAndTheChoiceFallsBackToTheFirst)
{
    auto address = [](const char* a, const char* label) {
        KeelLauncherCNetplayLocalAddress r{};
        launcher_copy_text(r.address, sizeof r.address, a);
        launcher_copy_text(r.label, sizeof r.label, label);
        return r;
    };
    net.addresses = {address("192.168.1.5", "eth0"), address("", "lo"), address("192.168.1.5", "eth0 again"),
                     address("10.1.1.9", "wlan0")};
    // This preference is in none of the entries, so the first listed address takes over as both
    // host address and preference.
    launcher_copy_text(m->np_preferred_ip, sizeof m->np_preferred_ip, "172.16.0.1");
    np_refresh_host_ip(m.get());
    ASSERT_EQ(m->np_address_count, 2);
    EXPECT_STREQ(m->np_addresses[1].address, "10.1.1.9");
    EXPECT_STREQ(m->np_host_ip, "192.168.1.5");
    EXPECT_STREQ(m->np_preferred_ip, "192.168.1.5") << "the replacement becomes the preference";

    // With an empty list the single-address callback is the second source, and its result gets a
    // general label. Without that callback either, the host address becomes "Unavailable".
    net.addresses.clear();
    net.cb.local_ip = [](void*, char* buf, int32_t size) -> int32_t {
        launcher_copy_text(buf, size_t(size), "192.168.7.7");
        return 1;
    };
    np_refresh_host_ip(m.get());
    ASSERT_EQ(m->np_address_count, 1);
    EXPECT_STREQ(m->np_addresses[0].label, "Local network");
    net.cb.local_ip = nullptr;
    np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->np_host_ip, "Unavailable");
}

TEST_F(NetplayScreens, PlayerNameDialog)
{
    // The first visit without a name: cancelling leaves the Netplay page.
    m->view = kViewNetplay;
    // Drawing the page is what opens the dialog, because the saved name is still empty.
    np_page_frame(m.get());
    EXPECT_TRUE(m->np_name_popup_open);
    np_name_popup_cancel(m.get());
    EXPECT_EQ(m->view, kViewDashboard);

    // A lobby name that follows the player name is renamed with it; a typed one is kept.
    launcher_copy_text(m->settings.netplay_name, sizeof m->settings.netplay_name, "Ann");
    // The lobby name counts as following the player when it equals the old saved name plus "'s
    // Lobby". "Ann's Lobby" therefore becomes "Bea's Lobby", while "Friday race" does not fit the
    // pattern and stays.
    launcher_copy_text(m->np_lobby_name, sizeof m->np_lobby_name, "Ann's Lobby");
    launcher_copy_text(m->np_name, sizeof m->np_name, "Bea");
    EXPECT_TRUE(np_name_popup_save(m.get()));
    EXPECT_STREQ(m->settings.netplay_name, "Bea");
    EXPECT_STREQ(m->np_lobby_name, "Bea's Lobby");
    launcher_copy_text(m->np_lobby_name, sizeof m->np_lobby_name, "Friday race");
    launcher_copy_text(m->np_name, sizeof m->np_name, "Cy");
    EXPECT_TRUE(np_name_popup_save(m.get()));
    EXPECT_STREQ(m->np_lobby_name, "Friday race");
    // The refusal must leave the saved name untouched, so "Cy" is still there afterwards.
    m->np_name[0] = '\0';
    EXPECT_FALSE(np_name_popup_save(m.get())) << "an empty name is not saved";
    EXPECT_STREQ(m->settings.netplay_name, "Cy");
}

TEST_F(NetplayScreens, HostLobbyNeedsADiscFitForNetplayAndAName)
{
    // The checks run in a fixed order: disc, then player name, then the dialog. Nothing is mounted
    // yet, so the disc message appears even though the name is missing as well.
    np_action_host_lobby(m.get());
    EXPECT_STREQ(m->np_status, "Mount the supported .cue dump before hosting.");
    // A specific reason recorded for the disc takes the place of the general request to mount one.
    launcher_copy_text(m->disc_detail, sizeof m->disc_detail, "No table-of-contents fingerprint.");
    np_action_host_lobby(m.get());
    EXPECT_STREQ(m->np_status, "No table-of-contents fingerprint.");
    EXPECT_FALSE(m->np_host_modal_open);
    EXPECT_FALSE(m->np_name_popup_open);

    m->rom_chosen = true;
    m->disc_verdict = kDiscOk;
    m->disc_fingerprint_ok = 1;
    launcher_copy_text(m->disc_fingerprint, sizeof m->disc_fingerprint, "toc");
    np_action_host_lobby(m.get());
    EXPECT_TRUE(m->np_name_popup_open) << "a name first";
    EXPECT_FALSE(m->np_host_modal_open);

    launcher_copy_text(m->settings.netplay_name, sizeof m->settings.netplay_name, "Ann");
    // An empty lobby name is filled from the player name, while the password and the LAN-only
    // choice left from an earlier lobby are reset, so they cannot carry over unnoticed.
    m->np_lobby_name[0] = '\0';
    launcher_copy_text(m->np_host_password, sizeof m->np_host_password, "old");
    m->np_lan_only = true;
    np_action_host_lobby(m.get());
    EXPECT_TRUE(m->np_host_modal_open);
    EXPECT_STREQ(m->np_lobby_name, "Ann's Lobby");
    EXPECT_STREQ(m->np_host_password, "");
    EXPECT_FALSE(m->np_lan_only);
}

TEST(NetplaySettingsFile, RoundTripKeepsEmptyValuesAndIgnoresOtherKeys)
{
    // The settings path is relative, so the test moves into a temporary folder before any load or
    // save. Loading there first also shows that a missing file is reported as false.
    corvane_test::TempWorkingFolder cwd{"corvane_np_settings"};
    auto m = launcher_test::make_model(nullptr);
    EXPECT_FALSE(np_network_settings_load(m.get()));
    launcher_copy_text(m->np_lobby_url, sizeof m->np_lobby_url, "wss://lobby.example/ws");
    // The host address is saved under the key preferred_ip; loading puts it back into both the
    // host address and the preference.
    launcher_copy_text(m->np_host_ip, sizeof m->np_host_ip, "192.168.1.5");
    launcher_copy_text(m->np_host_port, sizeof m->np_host_port, "7790");
    ASSERT_TRUE(np_network_settings_save(m.get()));
    EXPECT_EQ(corvane_test::TempFolder::read(kNpNetworkSettingsPath),
              "lobby_url=wss://lobby.example/ws\npreferred_ip=192.168.1.5\npreferred_port=7790\n");

    cwd.write(kNpNetworkSettingsPath, "lobby_urlx=ws://wrong\r\nlobby_url=\r\nno equals sign\npreferred_ip=10.0.0.3\n"
                                      "preferred_port=7800");
    auto n = launcher_test::make_model(nullptr);
    launcher_copy_text(n->np_lobby_url, sizeof n->np_lobby_url, "ws://kept");
    ASSERT_TRUE(np_network_settings_load(n.get()));
    EXPECT_STREQ(n->np_lobby_url, "ws://kept");
    EXPECT_STREQ(n->np_host_ip, "10.0.0.3");
    EXPECT_STREQ(n->np_preferred_ip, "10.0.0.3");
    EXPECT_STREQ(n->np_host_port, "7800");

    // A folder where the file belongs: the save fails and nothing half-written is left beside it.
    std::filesystem::remove(kNpNetworkSettingsPath);
    // The child "x" keeps the folder from being empty, so it cannot simply be replaced by a
    // renamed file.
    std::filesystem::create_directories(std::string(kNpNetworkSettingsPath) + "/x");
    EXPECT_FALSE(np_network_settings_save(m.get()));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("saves/netplay"))
        ++entries;
    // The blocking folder is the single expected entry; a leftover temporary file would make it
    // two.
    EXPECT_EQ(entries, 1u);
}

TEST_F(NetplayScreens, RoomSeatsPlayGateAndBiosNote)
{
    NpSeatTable t;
    net.max_slots = 3;
    np_room_read_seats(m.get(), &t);
    EXPECT_EQ(t.seat_count, 3);
    // Without a slot callback or a known player count, the table falls back to two seats.
    net.cb.lobby_max_slots = nullptr;
    m->np_lobby_players = 0;
    np_room_read_seats(m.get(), &t);
    EXPECT_EQ(t.seat_count, 2);
    EXPECT_EQ(t.occupied_count, 0);
    EXPECT_EQ(np_room_bios_note(t), kNpBiosNoNote) << "no host seat, no note";

    // Seat 9 lies beyond the table, so this member is neither counted nor drawn. The guest's last
    // argument marks it unconfirmed, which gives two occupied seats and one unconfirmed name.
    KeelLauncherCNetplayMember outside = member(9, "Nobody", false, 10);
    net.members = {member(0, "Host", true, 0), member(1, "Guest", false, 40, false), outside};
    np_room_read_seats(m.get(), &t);
    EXPECT_EQ(t.occupied_count, 2);
    EXPECT_EQ(t.unconfirmed_count, 1);
    EXPECT_STREQ(t.unconfirmed, "Guest");
    EXPECT_EQ(np_room_bios_note(t), kNpBiosHostOpenBios) << "a host without BIOS information runs OpenBIOS";
    // The note depends on the host first and then on the others: with SCPH on each seat it says
    // so, and taking it from the guest alone changes the note.
    for (KeelLauncherCNetplayMember& r : net.members)
        r.bios_known = r.has_scph = 1;
    np_room_read_seats(m.get(), &t);
    EXPECT_EQ(np_room_bios_note(t), kNpBiosAllScph);
    net.members[1].has_scph = 0;
    np_room_read_seats(m.get(), &t);
    EXPECT_EQ(np_room_bios_note(t), kNpBiosSomeLack);

    // The host moves a guest; a guest cannot move another player.
    EXPECT_TRUE(np_room_can_drag(m.get(), t, 1));
    np_room_drop(m.get(), t, 1, 2);
    ASSERT_EQ(net.moves.size(), 1u);
    EXPECT_EQ(net.moves[0], std::make_pair(1, 2));
    // Swaps the local player from host to guest. The seat table is a snapshot, so it has to be
    // read again before the change can show.
    net.host = false;
    net.members[0].is_self = 0;
    net.members[1].is_self = 1;
    np_room_read_seats(m.get(), &t);
    EXPECT_FALSE(np_room_can_drag(m.get(), t, 0));
    np_room_drop(m.get(), t, 0, 1);
    // The drop itself checks the permission too, not only the drag, so still just the earlier move
    // is recorded.
    EXPECT_EQ(net.moves.size(), 1u);

    m->np_room_open = true;
    // Leaving must close the room and clear the player count locally even when the host offers no
    // leave callback.
    net.cb.leave = nullptr;
    np_room_leave(m.get());
    EXPECT_FALSE(m->np_room_open);
    EXPECT_EQ(m->np_lobby_players, 0);
}

TEST_F(NetplayScreens, CreateLobbyReportsPortFailuresAndOpensTheRoom)
{
    // Static, because the callback captures nothing and can reach only variables that outlive the
    // call.
    static int32_t create_result;
    static int32_t players_asked;
    net.cb.create = [](void*, const char*, char* endpoint, const char*, const KeelLauncherCSettings*, int32_t,
                       int32_t players) -> int32_t {
        players_asked = players;
        // The callback writes the endpoint it settled on into the caller's buffer, and the model
        // must take its address from there.
        std::snprintf(endpoint, kLauncherEndpointBytes, "192.168.1.5:7801");
        return create_result;
    };
    launcher_copy_text(m->np_host_ip, sizeof m->np_host_ip, "192.168.1.5");
    launcher_copy_text(m->np_host_port, sizeof m->np_host_port, "7801");
    m->np_lan_only = true;
    char status[160] = {};
    // Creating a lobby stores the network settings under a relative path, so the file has to land
    // in a temporary folder.
    corvane_test::TempWorkingFolder cwd{"corvane_np_create"};

    // -4 is the one result here with its own message, which names the port so the player knows
    // what to change; 2 gives the general text.
    create_result = -4;
    EXPECT_FALSE(np_create_lobby(m.get(), status, sizeof status));
    EXPECT_STREQ(status, "Port 7801 is already in use. Choose a different port for this LAN lobby.");
    create_result = 2;
    EXPECT_FALSE(np_create_lobby(m.get(), status, sizeof status));
    EXPECT_STREQ(status, "Could not create lobby.");

    create_result = 0;
    m->np_input_delay = 6;
    ASSERT_TRUE(np_create_lobby(m.get(), status, sizeof status));
    // A success must clear the buffer, which still holds the message of the failed attempt.
    EXPECT_STREQ(status, "");
    EXPECT_EQ(players_asked, 2);
    EXPECT_EQ(net.delay_sent, 6) << "the lobby settings go first";
    EXPECT_TRUE(m->np_room_open);
    EXPECT_STREQ(m->np_endpoint, "192.168.1.5:7801");
    EXPECT_STREQ(m->np_host_port, "7801");
    EXPECT_TRUE(std::filesystem::exists(kNpNetworkSettingsPath));
}

}  // namespace

// The number shown is the seat plus one. A valid pending launch decides first, so slot 2 gives 3
// although Ann sits in seat 1. Otherwise the saved name, or the host's player name when that is
// empty, is looked up among the members, and a negative seat is replaced by the list position: Ann
// at index 1 gives 2.
TEST_F(NetplayScreens, FirstPlayerCardNamesTheLocalSeat)
{
    struct Case {
        const char* what;
        bool launch_ready;  // fill_launch answers with a valid record
        int32_t launch_slot;
        const char* saved_name;  // the settings record's display name
        int32_t member_seat;     // the seat of the member named "Ann"
        int32_t number;
    };
    const Case cases[] = {
        {"prepared launch wins over the members", true, 2, "Ann", 1, 3},
        {"negative launch slot falls back to the members", true, -1, "Ann", 1, 2},
        {"saved name found among the members", false, 0, "Ann", 3, 4},
        {"negative seat counts the list position", false, 0, "Ann", -1, 2},
        {"empty saved name asks the host's player name", false, 0, "", 5, 6},
        {"name not among the members", false, 0, "Bob", 1, 1},
    };
    net.cb.player_name = [](void*) -> const char* { return "Ann"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The launch record is valid in each row, so this flag alone decides whether it can be
        // used.
        net.pending = c.launch_ready;
        net.launch = {};
        net.launch.valid = 1;
        net.launch.local_slot = c.launch_slot;
        launcher_copy_text(m->settings.netplay_name, sizeof m->settings.netplay_name, c.saved_name);
        // Ann is marked as the local player in each row, yet the "Bob" row expects 1: the lookup
        // goes by name and not by that mark.
        net.members = {member(0, "Host", false, 10), member(c.member_seat, "Ann", true, 0)};
        EXPECT_EQ(np_room_local_player_number(m.get()), c.number);
    }
    // Without the lookups the card keeps seat 1.
    net.pending = false;
    net.cb.member_get = nullptr;
    EXPECT_EQ(np_room_local_player_number(m.get()), 1);
}
