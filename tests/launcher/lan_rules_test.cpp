// The LAN lobby's rules in memory: seats and names, the datagrams' parsing, the lobby file and the
// BIOS settlement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_identity.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_proto.h"
#include "launcher/lan/yx_np_adapter.h"
#include "launcher/lan/yx_np_options.h"
#include "tests/support/temp_folder.h"

namespace {

// Only a named guest gets an id, so two_seats("Ann", "") leaves seat 1 without name or id. Neither
// pointer may be null: guest[0] is read directly.
YxLanLobbyState two_seats(const char* host, const char* guest)
{
    YxLanLobbyState s;
    s.endpoint = "127.0.0.1:7790";
    s.seat_names[0] = host;
    s.seat_ids[0] = "id-host";
    s.seat_names[1] = guest;
    if (guest[0] != '\0')
        s.seat_ids[1] = "id-guest";
    return s;
}

// Each row goes through yx_np_lan_sync_legacy_names, which clamps the seat count to 2..8 and moves
// an out-of-range host to seat 0: 12 seats become 8, and 1 seat with host 3 becomes 2 seats with
// host 0. The last two rows settle which name wins: the host's seat name when it has one,
// otherwise host_name, which is then copied into the seat.
TEST(LanRules, NormalFormClampsSeatsAndKeepsHostNameInStep)
{
    struct Case {
        int seats, host;
        const char* host_name;
        const char* host_seat_name;
        int want_seats, want_host;
        const char* want_name;
    } cases[] = {
        {12, 5, "", "", 8, 5, ""},
        {1, 3, "", "", 2, 0, ""},
        {2, 0, "Ann", "", 2, 0, "Ann"},
        {2, 0, "Ann", "Bob", 2, 0, "Bob"},
    };
    for (const Case& c : cases) {
        YxLanLobbyState s;
        s.seat_count = c.seats;
        s.host_seat = c.host;
        s.host_name = c.host_name;
        s.seat_names[c.host < 8 ? c.host : 0] = c.host_seat_name;
        yx_np_lan_sync_legacy_names(s);
        EXPECT_EQ(s.seat_count, c.want_seats);
        EXPECT_EQ(s.host_seat, c.want_host);
        EXPECT_EQ(s.host_name, c.want_name);
        // The index is the host seat after normalising, so for the second row this reads seat 0
        // and not seat 3.
        EXPECT_EQ(s.seat_names[s.host_seat], c.want_name);
    }
    // Seat 1 is empty here, so guest_name comes from the next named seat, seat 2, and not from a
    // fixed index.
    YxLanLobbyState s;
    s.seat_count = 4;
    s.seat_names[0] = "Ann";
    s.seat_names[2] = "Cy";
    yx_np_lan_sync_legacy_names(s);
    EXPECT_EQ(s.guest_name, "Cy");
}

// The steps build on one another in a single four-seat lobby. yx_np_lan_seat_guest returns the
// seat taken or -1, and edits the state it is given.
TEST(LanRules, SeatingGivesUniqueNamesAndRefusesHostAndFullLobbies)
{
    YxLanLobbyState s;
    s.seat_count = 4;
    s.seat_names[0] = "Ann";
    s.seat_ids[0] = "h";
    // The host already holds Ann, so the first guest of that name becomes Ann (2), and the next
    // finds both taken and becomes Ann (3).
    EXPECT_EQ(yx_np_lan_seat_guest(s, "a", "Ann"), 1);
    EXPECT_EQ(s.seat_names[1], "Ann (2)");
    EXPECT_EQ(yx_np_lan_seat_guest(s, "b", "Ann"), 2);
    EXPECT_EQ(s.seat_names[2], "Ann (3)");
    // A repeated join keeps the seat and refreshes the name; control bytes never reach a name.
    EXPECT_EQ(yx_np_lan_seat_guest(s, "a", "Bo\x01\x1b"
                                             "b"),
              1);
    // The literal above is split after \x1b because a hex escape takes in every hex digit that
    // follows, so a joined b would become part of the escape.
    EXPECT_EQ(s.seat_names[1], "Bob");
    // Seat 3 is still free at this point, so it is the host's own id that is refused, not a lack
    // of room.
    EXPECT_EQ(yx_np_lan_seat_guest(s, "h", "Ann"), -1);
    EXPECT_EQ(yx_np_lan_seat_guest(s, "c", ""), 3);
    EXPECT_EQ(s.seat_names[3], "Player");
    // Seats 0 to 3 are now taken, so a new id finds no place.
    EXPECT_EQ(yx_np_lan_seat_guest(s, "d", "Zed"), -1);
    EXPECT_EQ(yx_np_lan_seat_guest(s, "", "Zed"), -1);
    // The fallback name is put in first and made unique afterwards: seat 3 already holds Player,
    // so an empty name gives Player (2).
    EXPECT_EQ(yx_np_lan_unique_display_name(s, "", -1), "Player (2)");
}

// The parser returns the version from the first line, or 0 when the text is refused. A counter of
// 0 is read as 1, and hosts 12 and -1 both become 0. The two long TESK4 rows differ only in the
// final newline: without it the last field counts as cut off and the whole update is refused.
TEST(LanRules, UpdatesParseOrAreRejectedWhole)
{
    struct Case {
        const char* text;
        int version;  // 0: rejected
        int seats, host;
        bool started;
        uint32_t counter;
        // A null here means that the seat name is not compared.
        const char* seat1;
    } cases[] = {
        {"TESK2 UPDATE\n9\n12\n1\n0\nAnn\nBob", 2, 8, 0, true, 1, "Bob"},
        {"TESK3 UPDATE\n2\n-1\n0\n7\nh\nAnn\ng\nBob", 3, 2, 0, false, 7, "Bob"},
        {"TESK3 UPDATE\n2\n0\n0\n7\nh\nAnn\ng", 0, 0, 0, false, 0, nullptr},
        {"TESK3 UPDATE\n2\n0\n0", 0, 0, 0, false, 0, nullptr},
        {"TESK4 UPDATE\n2\n1\n0\n3\nh\nAnn\n1\n0\n0\n1\ng\nBob\n1\n1\n1\n0\n", 4, 2, 1, false, 3, "Bob"},
        {"TESK4 UPDATE\n2\n1\n0\n3\nh\nAnn\n1\n0\n0\n1\ng\nBob\n1\n1\n1\n0", 0, 0, 0, false, 0, nullptr},
        {"TESK2 UPDATE\n2\n0\n1\n4\nAnn\nBob", 2, 2, 0, true, 4, "Bob"},
        {"TESK1 UPDATE\nAnn\nBob\n1\n1", 1, 2, 1, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The state starts out filled, so a refused update can be seen to leave the old seat name
        // in place.
        YxLanLobbyState s = two_seats("Old", "Seat");
        const YxLanLobbyState before = s;
        YxLanSlotBios bios[kYxLanMaxSeats];
        ASSERT_EQ(yx_lan_parse_update(c.text, &s, bios), c.version);
        // The remaining wanted values of a refused row are placeholders, so the loop must not go
        // on to compare them.
        if (c.version == 0) {
            EXPECT_EQ(s.seat_names[1], before.seat_names[1]);
            continue;
        }
        EXPECT_EQ(s.seat_count, c.seats);
        EXPECT_EQ(s.host_seat, c.host);
        EXPECT_EQ(s.started, c.started);
        EXPECT_EQ(s.session_counter, c.counter);
        if (c.seat1 != nullptr) {
            EXPECT_EQ(s.seat_names[1], c.seat1);
        }
    }
    YxLanLobbyState s;
    YxLanSlotBios bios[kYxLanMaxSeats];
    // Four flags follow each name. Ann's 1 0 0 1 keep scph1001 and no preference for openbios;
    // Bob's 1 1 0 0 end in two zeros, yet can_openbios comes back as 1.
    yx_lan_parse_update("TESK4 UPDATE\n2\n0\n0\n3\nh\nAnn\n1\n0\n0\n1\ng\nBob\n1\n1\n0\n0\n", &s, bios);
    EXPECT_EQ(bios[0].can_scph1001, 1);
    EXPECT_EQ(bios[0].prefer_openbios, 0);
    EXPECT_EQ(bios[1].can_openbios, 1);  // an offer that can run neither can run the program's own image
}

// Older or shorter datagrams are accepted when only their tail is absent, and refused when a
// required line is. The beacon and join objects are reused between parses, so a value left from
// the previous text would show up here.
TEST(LanRules, BeaconsJoinsAndStartsParseTheirOptionalTails)
{
    YxLanBeacon b;
    // The text stops after the counter, so delay, prediction and rollback take the defaults 2, 4
    // and 1.
    ASSERT_TRUE(yx_lan_parse_beacon("TESK1 BEACON\nRoom\nGame\n10.0.0.2:7790\n1\n2\n1\n5", &b));
    EXPECT_EQ(b.session_counter, 5u);
    EXPECT_EQ(b.delay, 2);
    EXPECT_EQ(b.prediction, 4);
    EXPECT_EQ(b.rollback, 1);
    // Values out of range are clamped and not refused: 12 seats become 8, counter 0 becomes 1,
    // delay 40 becomes 20 and prediction 1 becomes 2.
    ASSERT_TRUE(yx_lan_parse_beacon("TESK1 BEACON\nRoom\nGame\nx:1\n1\n12\n0\n0\n40\n1\n0\n", &b));
    EXPECT_EQ(b.seat_count, 8);
    EXPECT_EQ(b.session_counter, 1u);
    EXPECT_EQ(b.delay, 20);
    EXPECT_EQ(b.prediction, 2);
    EXPECT_EQ(b.rollback, 0);
    EXPECT_FALSE(yx_lan_parse_beacon("TESK1 BEACON\nRoom\nGame\nx:1\n1\n2\n", &b));

    YxLanJoin j;
    const std::string sent = yx_lan_format_join("id1", "Ann", "pw", "openbios", 1, 0);
    // The exact text is compared because both ends of a lobby must agree on the line order.
    EXPECT_EQ(sent, "TESK3 JOIN\nid1\nAnn\npw\nopenbios\n1\n0\n");
    ASSERT_TRUE(yx_lan_parse_join(sent.c_str(), &j));
    EXPECT_EQ(j.password, "pw");
    EXPECT_EQ(j.token, "openbios");
    ASSERT_TRUE(yx_lan_parse_join("TESK3 JOIN\nid1\nAnn\npw", &j));
    EXPECT_EQ(j.password, "pw");
    // The previous parse left openbios in the token, so an empty one shows that the parser clears
    // it.
    EXPECT_EQ(j.token, "");
    EXPECT_FALSE(yx_lan_parse_join("TESK3 JOIN\nid1\nAnn", &j));
    // A TESK1 join has no id line: the name comes first, then the password.
    ASSERT_TRUE(yx_lan_parse_join("TESK1 JOIN\nBob\nsecret\n", &j));
    EXPECT_EQ(j.version, 1);
    EXPECT_EQ(j.password, "secret");

    YxLanLobbyState s;
    g_lnch_lobby_input_delay = 2;
    g_lnch_session_bios.clear();
    // A start message writes to the lobby state and to the launcher's globals. With the counter
    // alone, the cleared BIOS token stays empty.
    yx_lan_apply_start("TESK1 START\n5", &s);
    EXPECT_EQ(s.session_counter, 5u);
    EXPECT_EQ(g_lnch_session_bios, "");
    // With the options present but no BIOS token, the session falls back to openbios; the delay of
    // 30 is cut to 20.
    yx_lan_apply_start("TESK1 START\n6\n30\n3\n0\n", &s);
    EXPECT_EQ(s.session_counter, 6u);
    EXPECT_EQ(g_lnch_lobby_input_delay, 20);
    EXPECT_EQ(g_lnch_lobby_input_prediction, 3);
    EXPECT_EQ(g_lnch_rollback, 0);
    EXPECT_EQ(g_lnch_session_bios, "openbios");
    // These are process-wide settings, so they are put back for the tests that run later.
    g_lnch_lobby_input_delay = kYxDefaultDelay;
    g_lnch_lobby_input_prediction = kYxDefaultPrediction;
    g_lnch_rollback = kYxDefaultRollback;
}

TEST(LanRules, LobbyFileRoundTripsAndIsReplacedWhole)
{
    // The lobby file lands in the working folder, so the test moves to one of its own.
    corvane_test::TempWorkingFolder cwd("lan_file");
    YxLanLobbyState s = two_seats("Ann", "Bob");
    s.seat_count = 3;
    s.started = true;
    s.session_counter = 0xDEADBEEF;
    s.password = "ab12";
    s.lobby_name = "First";
    ASSERT_TRUE(yx_np_write_lan_state(s));
    std::ifstream old(yx_np_lan_file());  // a reader that opened the file before the next write
    YxLanLobbyState back;
    ASSERT_TRUE(yx_np_read_lan_state(&back));
    EXPECT_EQ(back.seat_count, 3);
    EXPECT_TRUE(back.started);
    EXPECT_EQ(back.session_counter, 0xDEADBEEFu);
    EXPECT_EQ(back.seat_names[1], "Bob");
    EXPECT_EQ(back.seat_ids[1], "id-guest");
    // The test never set guest_name, so this value was derived from the seats on the way through
    // the file.
    EXPECT_EQ(back.guest_name, "Bob");
    // Ten fixed lines, then a name and an id for each of three seats, make 16. The temporary
    // stream lives until the end of the full expression, so its buffer stays valid during the
    // count.
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(std::ifstream(yx_np_lan_file()).rdbuf()), {}, '\n'),
              10 + 2 * 3);

    s.lobby_name = "Second";
    ASSERT_TRUE(yx_np_write_lan_state(s));
    std::string first_line;
    std::getline(old, first_line);
    EXPECT_EQ(first_line, "First");  // the old reader keeps the whole old file, never a mix
    // The folder holds nothing but the lobby file, so the replacement leaves no side file behind.
    for (const auto& e : std::filesystem::directory_iterator(cwd.path()))
        EXPECT_EQ(e.path().filename(), "netplay_lan_lobby.txt");

    // The first row has no seat list: with the host in seat 1, the guest Bob goes to seat 0. In
    // the second, "true" does not count as started, host -4 becomes 0, a seat count of 12 is read
    // as 2, and the listed A replaces Ann. The third lacks an endpoint, so the read reports false
    // although the other fields are still filled in.
    struct Case {
        const char* text;
        bool ok;
        int host_seat;
        const char* seat0;
        bool started;
        uint32_t counter;
        int seats;
    } cases[] = {
        {"L\nG\ne:1\nAnn\nBob\n1\n1\n\n0\n", true, 1, "Bob", true, 1, 2},
        {"L\nG\ne:1\nAnn\n\ntrue\n-4\n\n9\n12\nA\nB\nia\nib\n", true, 0, "A", false, 9, 2},
        {"L\nG\n\nAnn\nBob\n1\n0\n\n1\n", false, 0, "Ann", true, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cwd.write("netplay_lan_lobby.txt", c.text);
        YxLanLobbyState r;
        EXPECT_EQ(yx_np_read_lan_state(&r), c.ok);
        EXPECT_EQ(r.host_seat, c.host_seat);
        EXPECT_EQ(r.seat_names[0], c.seat0);
        EXPECT_EQ(r.started, c.started);
        EXPECT_EQ(r.session_counter, c.counter);
        EXPECT_EQ(r.seat_count, c.seats);
    }
}

// The host's preference decides, provided that the guest can run the image; otherwise openbios is
// used. With the same two offers swapped, the result changes from scph1001 to openbios.
TEST(LanRules, SettlementPicksTheImageEverySeatCanRun)
{
    // The four values are valid, prefer_openbios, can_openbios and can_scph1001.
    const YxLanSlotBios def{}, scph_pref{1, 0, 1, 1}, open_pref_can_scph{1, 1, 1, 1}, scph_pref_cannot{1, 0, 1, 0};
    struct Case {
        YxLanSlotBios host, guest;
        const char* want;
    } cases[] = {
        {def, def, "openbios"},
        {scph_pref, open_pref_can_scph, "scph1001"},
        {open_pref_can_scph, scph_pref, "openbios"},
        {scph_pref, scph_pref_cannot, "openbios"},
        {scph_pref, scph_pref, "scph1001"},
    };
    const YxLanLobbyState s = two_seats("Ann", "Bob");
    for (const Case& c : cases) {
        // The offers are read from these globals, while the lobby state passed in says which seats
        // are occupied.
        g_lnch_lan_slot_bios[0] = c.host;
        g_lnch_lan_slot_bios[1] = c.guest;
        EXPECT_EQ(yx_np_lan_settle_session_bios(s), c.want);
        EXPECT_EQ(g_lnch_session_bios, c.want);
    }
    yx_np_lan_set_slot_bios_from_tail(1, "scph1001", "0", "0");
    EXPECT_EQ(g_lnch_lan_slot_bios[1].valid, 1);
    EXPECT_EQ(g_lnch_lan_slot_bios[1].can_openbios, 1);
    EXPECT_EQ(g_lnch_lan_slot_bios[1].can_scph1001, 0);
    EXPECT_EQ(g_lnch_lan_slot_bios[1].prefer_openbios, 0);
    // Tokens are matched by exact case, so OpenBIOS makes the slot invalid even though both
    // ability flags are 1.
    yx_np_lan_set_slot_bios_from_tail(1, "OpenBIOS", "1", "1");
    EXPECT_EQ(g_lnch_lan_slot_bios[1].valid, 0);
    // The last settlement left scph1001 here, so the first pass shows that an unknown token clears
    // the old choice.
    for (const char* t : {"OpenBIOS", ""}) {
        yx_np_set_session_bios_token(t);
        EXPECT_EQ(g_lnch_session_bios, "");
    }
    yx_np_lan_reset_slot_bios();
}

TEST(LanRules, PlayerIdIsOneUuidForTheProcess)
{
    const std::string id = yx_np_lan_local_player_id();
    // The length is asserted first because the loop and its hyphen positions rely on it.
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(id[i], '-');
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[i])) && !std::isupper(id[i])) << id;
    }
    EXPECT_EQ(yx_np_lan_local_player_id(), id);
}

// The address is looked for after the headers' blank line, so the 1.2 in X-Server is not taken,
// and a bare body works too. Five dotted parts are refused outright, not cut to the first four.
TEST(LanRules, EchoReplyIsShownOnlyAsADottedAddress)
{
    struct Case {
        const char* reply;
        const char* want;  // null: refused
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nX-Server: 1.2\r\n\r\n203.0.113.7\n", "203.0.113.7"},
        {"203.0.113.7\n", "203.0.113.7"},
        {"HTTP/1.1 200 OK\r\n\r\nversion 1.2.3.4.5", nullptr},
        {"HTTP/1.1 200 OK\r\n\r\n<b>...</b>", nullptr},
    };
    for (const Case& c : cases) {
        char buf[64] = "unchanged";
        EXPECT_EQ(yx_np_parse_echo_reply(c.reply, buf, sizeof buf), c.want != nullptr) << c.reply;
        if (c.want != nullptr) {
            EXPECT_STREQ(buf, c.want);
        }
    }
}

}  // namespace

namespace {

int forced_digital() { return 1; }

TEST(LanRules, RecordFillsItsSlotsAndKeepsMatchOptionsInRange)
{
    const KeelLauncherCNetplayCallbacks& r = *yx_np_netplay_record();
    // The record is read as a plain array of pointers, which holds only while each of its members
    // up to slot 66 is pointer-sized. A callback added or moved shifts the two ranges below.
    const void* const* slots = reinterpret_cast<const void* const*>(&r);
    for (int i = 1; i <= 45; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    for (int i = 46; i <= 66; ++i)
        EXPECT_EQ(slots[i], nullptr) << "slot " << i;
    // Setters return 0 even when they change the value, so a caller has to read it back: a delay
    // of 50 is kept as 20 and a prediction of 40 as 16, while on/off options turn any non-zero
    // value into 1.
    struct Case {
        int32_t (*set)(void*, int32_t);
        int32_t (*get)(void*);
        int32_t value, want;
    } cases[] = {
        {r.input_delay_set, r.input_delay_get, 50, 20},       {r.input_delay_set, r.input_delay_get, 0, 2},
        {r.input_prediction_set, r.input_prediction_get, 1, 2}, {r.input_prediction_set, r.input_prediction_get, 40, 16},
        {r.rollback_set, r.rollback_get, 7, 1},               {r.force_turn_set, r.force_turn_get, 3, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(nullptr, c.value), 0);
        EXPECT_EQ(c.get(nullptr), c.want) << c.value;
    }
    g_lnch_hosting_lan = true;  // a LAN match never takes a relay
    // The table's last row left the option at 1. While hosting on the LAN the setter still returns
    // 0, but the getter goes on giving 1.
    EXPECT_EQ(r.force_turn_set(nullptr, 0), 0);
    EXPECT_EQ(r.force_turn_get(nullptr), 1);
    g_lnch_hosting_lan = false;
    r.force_turn_set(nullptr, 0);
    yx_np_set_digital_pads_rule(forced_digital);
    r.multitap_analog_set(nullptr, 1);
    EXPECT_EQ(r.multitap_analog_get(nullptr), 0);
    EXPECT_EQ(g_lnch_multitap_analog, 0);
    // The rule has to go before the option is restored, since under it the 1 would again be kept
    // as 0.
    yx_np_set_digital_pads_rule(nullptr);
    r.multitap_analog_set(nullptr, 1);
    r.input_delay_set(nullptr, kYxDefaultDelay);
    r.input_prediction_set(nullptr, kYxDefaultPrediction);
    r.rollback_set(nullptr, kYxDefaultRollback);
}

}  // namespace
