// The session's rules that need no peer: the start's clamps, the console's calls into the session,
// the environment overlay, the guest's save sandbox, pad normalisation and the conversions, the
// admission's numeric switches, the digest confirmation and the input history.
#include <gtest/gtest.h>

#include <cstdlib>

#include "netplay/psx_netplay_admit.h"
#include "netplay/psx_netplay_internal.h"
#include "netplay/psx_netplay_machine.h"
#include "netplay/psx_netplay_start.h"
#include "netplay/sched/qvo_sched_state.h"
#include "netplay/sched/qvo_snap_ring.h"
#include "netplay/state/psx_netplay_snap.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/session_hooks.h"
#include "tests/netplay/np_harness.h"

namespace {

// The clamps are called directly, with no session started. Stderr is captured for each case
// because the values alone don't show whether the user was told of a change.
TEST(NetplayStart, DelayPredictionAndSeatClamps)
{
    struct Case {
        int32_t delay;
        bool rollback;
        uint32_t want;
        bool floor_line;
    };
    // Under rollback a delay of 1 to 4 is raised to 5 and the floor line is printed, while 0 stays
    // 0 and 5 passes without the line. A negative delay ends at 0 and not at the floor, so -3 with
    // rollback gives 0. Above 20 both modes cut to 20, and without rollback a delay of 1 is kept.
    for (const Case& c : {Case{0, true, 0, false}, Case{1, true, 5, true}, Case{4, true, 5, true}, Case{5, true, 5, false},
                          Case{21, true, 20, false}, Case{-3, true, 0, false}, Case{1, false, 1, false},
                          Case{20, false, 20, false}, Case{21, false, 20, false}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.want, np_clamp_delay(c.delay, c.rollback)) << c.delay << " rollback=" << c.rollback;
        const std::string err = testing::internal::GetCapturedStderr();
        // The comparison works both ways: a floor line printed for a delay that was not raised
        // fails as well.
        EXPECT_EQ(c.floor_line, err.find("rollback min") != std::string::npos) << err;
    }
    struct Mask {
        int32_t mask;
        int seat;
        uint32_t want;
        const char* line;
    };
    // The result keeps only the two seats' bits and includes the player's own. Mask 1 on seat 1
    // becomes 1 | 2 = 3, 0xFF is cut to 3, and 4 has no bit of either seat, so only the own bit
    // remains: 1 for seat 0. A mask of 0 stands for both seats. The blank that ends each expected
    // text keeps 0x1 from matching a longer number.
    for (const Mask& c : {Mask{0, 0, 3, nullptr}, Mask{1, 1, 3, nullptr}, Mask{4, 0, 1, "occupied_mask=0x1 "},
                          Mask{2, 1, 2, "occupied_mask=0x2 "}, Mask{0xFF, 0, 3, nullptr}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.want, np_session_occupied_mask(c.mask, c.seat)) << c.mask;
        const std::string err = testing::internal::GetCapturedStderr();
        // A null line expects nothing of stderr; the && stops before find() could be handed a null
        // pointer.
        EXPECT_EQ(c.line != nullptr, c.line && err.find(c.line) != std::string::npos) << err;
    }
    // Prediction is held to 2..16: 1 and -5 rise to 2, 40 drops to 16, and both ends pass
    // unchanged.
    for (auto [given, want] : {std::pair{1, 2u}, {2, 2u}, {16, 16u}, {40, 16u}, {-5, 2u}})
        EXPECT_EQ(want, np_clamp_prediction(given));
}

// The steps build on one config record, so each refusal is undone before the next one is tried;
// otherwise a later return code could come from an earlier cause.
TEST(NetplayStart, TheSlotsSignPicksTheSeatAndAStartIsRefusedWithoutARequest)
{
    np_test::ToyMachine toy;
    int64_t now = 1;
    toy.clock = &now;
    np_test::g_toy = &toy;
    psx_netplay_bind_machine(np_test::toy_machine());
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(-1, psx_netplay_start(nullptr));
    // The defaults leave enabled at 0, so a valid record is refused with the same -1 as a null
    // one. The getters then answer as for no session: slot -1 and delay 2.
    EXPECT_EQ(-1, psx_netplay_start(&c));
    EXPECT_EQ(-1, psx_netplay_local_slot());
    EXPECT_EQ(2, psx_netplay_input_delay());
    c.enabled = 1;
    // Port 0 lets the system pick a free port, so the test doesn't collide with another socket on
    // the machine.
    psx_netplay_copy_address(c.bind, "127.0.0.1:0");
    // A positive slot gives seat 1, zero or a negative one seat 0; the number itself is not kept,
    // so 7 reads back as 1. No shutdown stands between the rounds, so each start after the first
    // meets the session of the round before and has to replace it.
    for (auto [slot, seat] : {std::pair{7, 1}, {1, 1}, {0, 0}, {-2, 0}}) {
        c.slot = slot;
        ASSERT_EQ(0, psx_netplay_start(&c));
        EXPECT_EQ(seat, psx_netplay_local_slot()) << slot;
        EXPECT_STREQ("lan", psx_netplay_transport_name());
    }
    psx_netplay_shutdown();
    EXPECT_EQ(0, psx_netplay_active());
    EXPECT_STREQ("none", psx_netplay_transport_name());
    // ICE without TURN credentials is refused unless STUN-only is allowed, forcing TURN without them is
    // refused, and there is never a fall-back to direct UDP; a relay needs a peer.
    c.transport = kNetTransportIce;
    EXPECT_EQ(-4, psx_netplay_start(&c));
    // No reload of the environment follows, so the start itself has to see the switch as it is
    // now.
    setenv("PSX_NET_ALLOW_STUN_ONLY", "1", 1);
    ASSERT_EQ(0, psx_netplay_start(&c));
    EXPECT_STREQ("ice", psx_netplay_transport_name());
    psx_netplay_shutdown();
    // STUN-only is still allowed here, so this -4 shows that forcing TURN outranks that
    // permission.
    setenv("PSX_NET_FORCE_TURN", "1", 1);
    EXPECT_EQ(-4, psx_netplay_start(&c));
    unsetenv("PSX_NET_FORCE_TURN");
    unsetenv("PSX_NET_ALLOW_STUN_ONLY");
    c.transport = 0;
    c.force_input_relay = 1;
    EXPECT_EQ(-4, psx_netplay_start(&c));
    EXPECT_EQ(0, psx_netplay_active());
    // With the relay request withdrawn, the address is the only thing wrong, and it has its own
    // code: -3 instead of -4.
    c.force_input_relay = 0;
    psx_netplay_copy_address(c.bind, "not-an-address");
    EXPECT_EQ(-3, psx_netplay_start(&c));
    // A start that fails on the address leaves no half-open session behind.
    EXPECT_EQ(0, psx_netplay_active());
    np_test::g_toy = nullptr;
}

// The console's calls into the session answer without a bound record as the session's own
// functions answer without a session; bound, they follow a session once it starts.
TEST(NetplayStart, TheConsolesCallsAnswerAsForNoSessionUntilOneStarts)
{
    // All answers sit in one value with a defaulted comparison, so the unbound, the bound and the
    // shut-down state can be compared whole, and a new hook needs only a new field here and a call
    // in ask().
    struct Answers {
        int resimulating;
        uint32_t tick;
        int slot;
        int host;
        int save;
        int load;
        uint32_t sticky;
        int recovered;
        int bisect;
        bool operator==(const Answers&) const = default;
    };
    // The pump and the two polls return nothing; they are called to show that they can run in
    // every state ask() is used in. The CPU state and the pc are fresh and zeroed for each call,
    // so one round can't colour the next.
    const auto ask = [] {
        CPUState cpu{};
        uint32_t pc = 0;
        psx_session_pump();
        psx_session_poll_snap(&cpu, 0);
        psx_session_selfcheck_poll(&cpu, 0);
        return Answers{psx_session_is_resimulating(), psx_session_sim_tick(), psx_session_local_slot(),
                       psx_session_is_host(), psx_session_request_save(0), psx_session_request_load(0),
                       psx_session_rb_sticky_bb_pc(), psx_session_rb_recover_null_pc(&cpu, &pc),
                       psx_session_cd_bisect_active()};
    };
    np_test::ToyMachine toy;
    int64_t now = 1;
    toy.clock = &now;
    np_test::g_toy = &toy;
    psx_netplay_bind_machine(np_test::toy_machine());
    // Unbinding first keeps the baseline independent of hooks an earlier test may have bound.
    psx_session_bind_hooks(nullptr);
    const Answers unbound = ask();
    // The later checks only compare answers with this baseline, so one known value is pinned here:
    // -1 means no seat.
    EXPECT_EQ(-1, unbound.slot);
    psx_session_bind_hooks(psx_netplay_session_hooks());
    EXPECT_TRUE(ask() == unbound);

    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    psx_netplay_copy_address(c.bind, "127.0.0.1:0");
    ASSERT_EQ(0, psx_netplay_start(&c));
    EXPECT_EQ(1, psx_netplay_active());
    // The default slot leads to seat 0, and seat 0 is the host.
    EXPECT_EQ(0, psx_session_local_slot());
    EXPECT_EQ(1, psx_session_is_host());
    psx_netplay_shutdown();
    EXPECT_EQ(0, psx_netplay_active());
    // The hooks are still bound here. Equal answers show that they look at the session on each
    // call and keep nothing from the one that ended.
    EXPECT_TRUE(ask() == unbound);
    psx_session_bind_hooks(nullptr);
    // The toy lives on this stack while the machine binding and g_toy are global, so both are
    // cleared before the test returns.
    psx_netplay_bind_machine(nullptr);
    np_test::g_toy = nullptr;
}

// A rollback start binds the scheduler with every operation slot filled from the rollback host, the
// two slots the runtime leaves to the scheduler empty, and the force-TURN flag from its switch (a
// value beginning with 1 or 0) or else the record.
TEST(NetplayStart, TheSchedulersGateTableIsFilledFromTheRollbackHost)
{
    np_test::ToyMachine toy;
    int64_t now = 1;
    toy.clock = &now;
    np_test::g_toy = &toy;
    psx_netplay_bind_machine(np_test::toy_machine());
    struct Case {
        const char* force_env;  // null: unset
        int32_t record;
        int forced_relay;
    };
    // The first two rows show the record deciding when the switch is unset. "0" then beats a
    // record of 1 and "1" beats a record of 0, while "yes" begins with neither digit and leaves
    // the record's value standing in both rows.
    const Case cases[] = {
        {nullptr, 0, 0}, {nullptr, 1, 1}, {"0", 1, 0}, {"1", 0, 1}, {"yes", 1, 1}, {"yes", 0, 0},
    };
    for (const Case& c : cases) {
        PsxNetplayConfig config;
        psx_netplay_config_defaults(&config);
        config.enabled = 1;
        config.mode = kNetModeRollback;
        config.force_turn = c.record;
        psx_netplay_copy_address(config.bind, "127.0.0.1:0");
        if (c.force_env)
            setenv("PSX_NET_FORCE_TURN", c.force_env, 1);
        ASSERT_EQ(0, psx_netplay_start(&config));
        // The switch is removed before the table is examined, so forced_relay has to be a value
        // stored at the start and not a fresh look at the environment. It also keeps one row's
        // switch out of the next.
        unsetenv("PSX_NET_FORCE_TURN");
        // This refers to the scheduler's live table, not to a copy. It has to be read before the
        // shutdown, which empties it.
        const QvoSchedHostGates& g = g_qs.sb;
        EXPECT_EQ(c.forced_relay, g.forced_relay) << (c.force_env ? c.force_env : "unset") << " " << c.record;
        EXPECT_EQ(nullptr, g.delay_floor_cell);
        // With user null the gates get no state through their argument, which is why the calls
        // below can pass nullptr.
        EXPECT_EQ(nullptr, g.user);
        // This is an ASSERT because some of these pointers are called next; a null one would crash
        // the whole test run instead of failing one test.
        ASSERT_TRUE(g.session_cell && g.delay_cell && g.prediction_cell && g.local_seat_cell && g.now_ms && g.rtt_ms &&
                    g.episode_active && g.tip_holding && g.lockstep_no_invent && g.lockstep_stall_tag &&
                    g.media_active && g.desync_hold && g.pre_admit_hold && g.episode_count && g.replay_ticks_total);
        // No peer yet: no movie, no hold, plain lockstep.
        EXPECT_FALSE(g.lockstep_no_invent(nullptr));
        EXPECT_FALSE(g.media_active(nullptr));
        EXPECT_FALSE(g.desync_hold(nullptr));
        EXPECT_STREQ("fmv_lockstep", g.lockstep_stall_tag(nullptr));
        psx_netplay_shutdown();
        EXPECT_EQ(nullptr, g_qs.sb.lockstep_stall_tag);
    }
    psx_netplay_bind_machine(nullptr);
    np_test::g_toy = nullptr;
}

// Every session, lockstep or rollback, binds the scheduler with the session's cells; the session and
// the scheduler both keep time with the netplay library's monotonic clock.
TEST(NetplayStart, EverySessionBindsTheSchedulerAndKeepsTheLibrarysClock)
{
    np_test::ToyMachine toy;
    // The machine's clock stands at 1 and the library's at 777000, so a reading tells which of the
    // two was asked.
    int64_t machine_now = 1;
    toy.clock = &machine_now;
    np_test::g_toy = &toy;
    psx_netplay_bind_machine(np_test::toy_machine());
    int64_t library_now = 777000;
    // The source reads library_now through its address, so assigning to the variable moves the
    // clock. The source is global and has to be removed before the variable goes out of scope.
    knet_os_set_monotonic_source([](void* now) { return *static_cast<int64_t*>(now); }, &library_now);
    for (int mode : {kNetModeDelaySync, kNetModeRollback}) {
        PsxNetplayConfig config;
        psx_netplay_config_defaults(&config);
        config.enabled = 1;
        config.mode = mode;
        psx_netplay_copy_address(config.bind, "127.0.0.1:0");
        ASSERT_EQ(0, psx_netplay_start(&config));
        const QvoSchedHostGates& g = g_qs.sb;
        // The cells are the addresses of the session record's own fields, so the scheduler sees a
        // changed delay or prediction without being bound again.
        EXPECT_EQ(&g_np.session, g.session_cell) << mode;
        EXPECT_EQ(reinterpret_cast<int*>(&g_np.delay), g.delay_cell) << mode;
        EXPECT_EQ(reinterpret_cast<int*>(&g_np.prediction), g.prediction_cell) << mode;
        EXPECT_EQ(&g_np.local_slot, g.local_seat_cell) << mode;
        ASSERT_TRUE(g.now_ms) << mode;
        EXPECT_EQ(777000u, g.now_ms(nullptr)) << mode;
        // The session gets no clock callback of its own; the next check shows that its time then
        // comes from the library's source.
        EXPECT_EQ(nullptr, g_np.session->callbacks.clock_ms) << mode;
        EXPECT_EQ(777000, knet_session_now(g_np.session)) << mode;
        library_now += 5;
        // Moving the source by 5 ms shows that the gate reads the clock on each call and doesn't
        // return a time taken at the bind.
        EXPECT_EQ(777005u, g.now_ms(nullptr)) << mode;
        psx_netplay_shutdown();
        EXPECT_EQ(nullptr, g_qs.sb.session_cell) << mode;
        // The second mode expects the same 777000, so the 5 ms are taken back.
        library_now = 777000;
    }
    knet_os_set_monotonic_source(nullptr, nullptr);
    psx_netplay_bind_machine(nullptr);
    np_test::g_toy = nullptr;
}

// The diagnostics identity of the last start outlives its shutdown; an ICE failure is reported only
// for a session over ICE.
TEST(NetplayStart, TheDiagnosticsIdentitySurvivesAShutdownAndOnlyAnIceSessionReportsAFailedAgent)
{
    np_test::ToyMachine toy;
    int64_t now = 1;
    toy.clock = &now;
    np_test::g_toy = &toy;
    psx_netplay_bind_machine(np_test::toy_machine());
    EXPECT_EQ(0, psx_netplay_ice_failed());
    struct Case {
        int32_t players;
        int32_t relay;
        const char* arch;
        int player_count;
    };
    // A player count of 0 is reported as 2, and 3 is reported as it is while the maximum stays 2.
    // The relay request changes the architecture's name.
    const Case cases[] = {{0, 0, "p2p", 2}, {3, 0, "p2p", 3}, {2, 1, "server_relay", 2}};
    for (const Case& c : cases) {
        PsxNetplayConfig config;
        psx_netplay_config_defaults(&config);
        config.enabled = 1;
        config.players = c.players;
        config.force_input_relay = c.relay;
        psx_netplay_copy_address(config.bind, "127.0.0.1:0");
        // The relay row would be refused without a peer. Nobody has to answer at this address for
        // the start to succeed.
        psx_netplay_copy_address(config.peer, "127.0.0.1:9");
        ASSERT_EQ(0, psx_netplay_start(&config));
        EXPECT_EQ(0, psx_netplay_ice_failed());
        psx_netplay_shutdown();
        char arch[24] = "";
        int max_players = 0, player_count = 0;
        EXPECT_EQ(1, psx_netplay_diag_snapshot(arch, sizeof arch, &max_players, &player_count));
        EXPECT_STREQ(c.arch, arch);
        EXPECT_EQ(2, max_players);
        EXPECT_EQ(c.player_count, player_count);
        // Three bytes hold two characters and the terminator: "p2p" is cut to "p2" and
        // "server_relay" to "se". The call also shows that both count pointers may be null.
        char cut[3] = "";
        psx_netplay_diag_snapshot(cut, sizeof cut, nullptr, nullptr);
        EXPECT_EQ(std::string(c.arch).substr(0, 2), cut);
    }
    // There are no TURN credentials here, so without this switch the ICE start would be refused
    // with -4.
    setenv("PSX_NET_ALLOW_STUN_ONLY", "1", 1);
    PsxNetplayConfig ice;
    psx_netplay_config_defaults(&ice);
    ice.enabled = 1;
    ice.transport = kNetTransportIce;
    ASSERT_EQ(0, psx_netplay_start(&ice));
    EXPECT_EQ(0, psx_netplay_ice_failed());  // gathering, not failed
    psx_netplay_shutdown();
    unsetenv("PSX_NET_ALLOW_STUN_ONLY");
    psx_netplay_bind_machine(nullptr);
    np_test::g_toy = nullptr;
}

// A cold reset clears the overlay loader's lazy misses and then the interrupt code's resume latches.
TEST(NetplayStart, AColdResetClearsTheLazyMissesAndTheResumeLatches)
{
    // The callbacks are plain function pointers, so their lambdas can't capture; the string has to
    // be static for them to reach it.
    static std::string calls;
    // A copy is changed, so the toy record shared with the other tests keeps its own callbacks.
    PsxNetMachine machine = *np_test::toy_machine();
    machine.clear_lazy_miss = [] { calls += "lazy_miss "; };
    machine.clear_resume_latches = [] { calls += "resume_latches "; };
    psx_netplay_bind_machine(&machine);
    // Clearing after the bind leaves only what the reset itself calls, even when the test is
    // repeated in one process. As both callbacks append to one string, the comparison below checks
    // their order too.
    calls.clear();
    psx_netplay_cold_reset();
    EXPECT_EQ("lazy_miss resume_latches ", calls);
    psx_netplay_bind_machine(nullptr);
}

// Each row drops the strongest reason of the row above and leaves the weaker ones set, so the tags
// prove the order media, desync, heal, settle. With no reason left the plain lockstep tag remains.
TEST(NetplayStart, TheLockstepStallTagNamesTheMostSpecificReason)
{
    struct Case {
        bool media, desync, heal, settle;
        const char* tag;
    };
    const Case cases[] = {
        {true, true, true, true, "fmv_media"},        {false, true, true, true, "fmv_desync_hold"},
        {false, false, true, true, "heal_sticky"},    {false, false, false, true, "fmv_settle"},
        {false, false, false, false, "fmv_lockstep"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.tag, np_rb_lockstep_reason(c.media, c.desync, c.heal, c.settle));
}

// A finished frame's commit: a resimulated frame always sends one; a live frame sends none while
// the rollback tip is held or a movie plays.
TEST(NetplayCommit, AFrameCommitGoesOutUnlessTheTipIsHeldOrAMoviePlays)
{
    struct Case {
        bool rollback, tip_held, resimulating, movie, due;
    };
    // The second row shows that a movie holds the commit back in plain lockstep too. The last two
    // set resimulating together with a held tip and with a movie, and the commit is still due.
    const Case cases[] = {
        {false, false, false, false, true}, {false, false, false, true, false}, {true, false, false, false, true},
        {true, true, false, false, false},  {true, false, false, true, false},  {true, true, true, false, true},
        {true, false, true, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.due, np_frame_commit_due(c.rollback, c.tip_held, c.resimulating, c.movie))
            << c.rollback << c.tip_held << c.resimulating << c.movie;
}

// The pointer to member lets one table check different fields of the config; each row starts from
// fresh defaults, so a value that is not recognised shows up as the default.
TEST(NetplayConfig, EnvironmentSelectsOnlyTheValuesItKnows)
{
    struct Case {
        const char* name;
        const char* value;
        int32_t PsxNetplayConfig::*field;
        int32_t want;
    };
    // Mode words are compared whole, so "rbx" leaves delay sync in place, and the mixed-case "Ice"
    // selects nothing. An empty delay keeps the default 2. "yes" does turn force_turn on in this
    // overlay, unlike in the scheduler's gate table, where it leaves the decision to the record.
    const Case cases[] = {
        {"PSX_NET_MODE", "rb", &PsxNetplayConfig::mode, kNetModeRollback},
        {"PSX_NET_MODE", "rollback", &PsxNetplayConfig::mode, kNetModeRollback},
        {"PSX_NET_MODE", "rbx", &PsxNetplayConfig::mode, kNetModeDelaySync},
        {"PSX_NET_TRANSPORT", "ice", &PsxNetplayConfig::transport, kNetTransportIce},
        {"PSX_NET_TRANSPORT", "LAN", &PsxNetplayConfig::transport, kNetTransportLan},
        {"PSX_NET_TRANSPORT", "Ice", &PsxNetplayConfig::transport, 0},
        {"PSX_NET_FORCE_TURN", "0", &PsxNetplayConfig::force_turn, 0},
        {"PSX_NET_FORCE_TURN", "yes", &PsxNetplayConfig::force_turn, 1},
        {"PSX_NETPLAY", "0", &PsxNetplayConfig::enabled, 0},
        {"PSX_NETPLAY", "1", &PsxNetplayConfig::enabled, 1},
        {"PSX_NET_DELAY", "7", &PsxNetplayConfig::delay, 7},
        {"PSX_NET_DELAY", "", &PsxNetplayConfig::delay, 2},
        {"PSX_NET_SLOT", "1", &PsxNetplayConfig::slot, 1},
    };
    for (const Case& c : cases) {
        setenv(c.name, c.value, 1);
        // The reload has to stand between setting the variable and applying the overlay, so that
        // the overlay works with this row's value and not with one read earlier.
        psx_netplay_reload_env();
        PsxNetplayConfig config;
        psx_netplay_config_defaults(&config);
        psx_netplay_apply_env(&config);
        EXPECT_EQ(c.want, config.*c.field) << c.name << "=" << c.value;
        unsetenv(c.name);
    }
    // An address that is too long is cut, not refused: of 80 characters 63 are kept, followed by
    // the terminator.
    setenv("PSX_NET_PEER", std::string(80, 'p').c_str(), 1);
    psx_netplay_reload_env();
    PsxNetplayConfig config;
    psx_netplay_config_defaults(&config);
    psx_netplay_apply_env(&config);
    EXPECT_EQ(63u, std::strlen(config.peer));
    unsetenv("PSX_NET_PEER");
    // One more reload after the removal keeps the long peer from reaching later tests.
    psx_netplay_reload_env();
}

TEST(NetplaySandbox, AGuestPlaysInASandboxAndGetsItsExactCardPathsBack)
{
    for (int seat : {1, 0}) {
        np_test::ToyMachine toy;
        int64_t now = 1;
        toy.clock = &now;
        // A path with blanks and an empty second card are the cases where an inexact restore would
        // show. The empty path comes back as a null one, logged as (null).
        toy.card_path[0] = "/home/p/cards/my card 1.mcd";
        toy.card_path[1] = "";
        // The trailing slashes are dropped when the sandbox path is formed, giving
        // /home/p/states/netplay, but the root handed back at the end still has both.
        toy.save_root = "/home/p/states//";
        np_test::g_toy = &toy;
        psx_netplay_bind_machine(np_test::toy_machine());
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.enabled = 1;
        c.slot = seat;
        psx_netplay_copy_address(c.bind, "127.0.0.1:0");
        testing::internal::CaptureStdout();
        ASSERT_EQ(0, psx_netplay_start(&c));
        psx_netplay_bind_guest_saves();
        // A second bind has to change nothing. If it redirected again, a further entry would
        // appear in rebinds, and the sandbox could be remembered as the place to return to.
        psx_netplay_bind_guest_saves();
        const std::string out = testing::internal::GetCapturedStdout();
        psx_netplay_shutdown();
        // The host keeps its own cards and save root: nothing is rebound for seat 0, neither at
        // the start nor at the shutdown.
        if (seat == 0) {
            EXPECT_TRUE(toy.rebinds.empty());
            EXPECT_EQ("/home/p/states//", toy.save_root);
            continue;
        }
        EXPECT_NE(out.find("corvane: netplay guest sandbox -> /home/p/states/netplay"), std::string::npos) << out;
        // Exactly two rebinds are expected, into the sandbox and back to the exact paths. The size
        // is asserted first because the entries are indexed next.
        ASSERT_EQ(2u, toy.rebinds.size());
        EXPECT_EQ("dir:/home/p/states/netplay", toy.rebinds[0]);
        EXPECT_EQ("paths:/home/p/cards/my card 1.mcd|(null)", toy.rebinds[1]);
        EXPECT_EQ("/home/p/states//", toy.save_root);
        np_test::g_toy = nullptr;
    }
}

TEST(NetplayPads, NormalisationAndTheConversionsKeepWhatTheWireCarries)
{
    struct Case {
        PsxNetPad in;
        PsxNetPad want;
    };
    // Around the centre of 128, values 24 away (104 and 152) are kept while 23 away (105 and 151)
    // are pulled to 128. The second row is a digital pad, so its full deflections are centred as
    // well. Present comes out as 1 even where it went in as 0.
    const Case cases[] = {
        {{0xFFF7, {104, 152, 105, 151}, 1, 0}, {0xFFF7, {104, 152, 128, 128}, 1, 1}},
        {{0x0000, {0x00, 0xFF, 0x00, 0x00}, 0, 1}, {0x0000, {0x80, 0x80, 0x80, 0x80}, 0, 1}},
        {{0x1234, {0x20, 0xE0, 0x30, 0x40}, 1, 1}, {0x1234, {0x20, 0xE0, 0x30, 0x40}, 1, 1}},
    };
    for (const Case& c : cases) {
        PsxNetPad p = c.in;
        psx_netplay_normalize_pad(&p);
        EXPECT_EQ(c.want.buttons, p.buttons);
        EXPECT_EQ(0, std::memcmp(c.want.sticks, p.sticks, 4)) << int(c.in.sticks[0]);
        EXPECT_EQ(c.want.present, p.present);
        uint8_t payload[kNpPayloadBytes];
        // The payload is built from the raw pad, yet the pad read back has to equal the normalised
        // one. Both sides therefore see the same input whether or not the caller normalised it
        // first.
        np_build_payload(&c.in, payload);
        KNetInputFrame f{};
        std::memcpy(f.payload, payload, sizeof payload);
        f.length = kNpPayloadBytes;
        f.valid = 1;
        PsxNetPad back{};
        ASSERT_TRUE(np_frame_to_pad(&f, &back));
        EXPECT_EQ(0, std::memcmp(&p, &back, sizeof p));
        // The frame is still marked valid; the wrong length alone has it refused.
        f.length = 7;
        EXPECT_FALSE(np_frame_to_pad(&f, &back));
    }
    // The history carries the left stick only; a row that is not valid reads as a released digital pad.
    const PsxNetPad analog{0xFFEF, {0x10, 0xF0, 0x20, 0x20}, 1, 1};
    QvoInputRow row;
    // The row is written for tick 9 as a prediction. On the way back the left stick's 0x10 and
    // 0xF0 survive, while the right stick's 0x20 returns as the centre 0x80.
    netplay_ih_pad_to_frame(&analog, 9, 1, &row);
    EXPECT_EQ(1, row.predicted);
    PsxNetPad out;
    netplay_ih_frame_to_pad(&row, &out);
    EXPECT_EQ(0xFFEF, out.buttons);
    EXPECT_EQ(0x10, out.sticks[0]);
    EXPECT_EQ(0xF0, out.sticks[1]);
    EXPECT_EQ(0x80, out.sticks[2]);
    // Only the flag changes; the buttons and the stick are still in the row, so the reader has to
    // ignore them and not merely find them empty.
    row.valid = 0;
    netplay_ih_frame_to_pad(&row, &out);
    EXPECT_EQ(0xFFFF, out.buttons);
    EXPECT_EQ(0, out.analog);
    EXPECT_EQ(0x80, out.sticks[0]);
}

TEST(NetplayAdmission, NumericSwitchesFallBackOutsideTheirRange)
{
    // The arguments after the text are the fallback and the inclusive range. 64 is accepted and 65
    // is not, and trailing characters spoil the whole number: "4x" gives the fallback 4, not a
    // parsed 4.
    for (auto [text, want] : {std::pair<const char*, int>{"65", 4}, {"4x", 4}, {"-1", 4}, {"", 4}, {nullptr, 4},
                              {"0", 0}, {"64", 64}, {"7", 7}})
        EXPECT_EQ(want, np_parse_frames(text, 4, 0, 64)) << (text ? text : "(unset)");
    // Zero lies below a lower bound of 1 and so gives the fallback 3, where the range above
    // accepted it.
    EXPECT_EQ(3, np_parse_frames("0", 3, 1, 64));
}

TEST(NetplayDiag, IntervalFollowsTheRateSwitch)
{
    // The rate is held to 1..30 per second and turned into whole milliseconds: 100 becomes 30, and
    // 1000 / 30 = 33; 0 becomes 1, which gives 1000. An unset or empty switch counts as 2 per
    // second.
    for (auto [hz, ms] : {std::pair<const char*, uint32_t>{"100", 33}, {"30", 33}, {"0", 1000}, {"2", 500},
                          {nullptr, 500}, {"", 500}})
        EXPECT_EQ(ms, np_diag_interval_ms(hz)) << (hz ? hz : "(unset)");
}

TEST(NetplayDiag, TextsAreEscapedAndCutWithoutSplittingAnEscape)
{
    struct Case {
        const char* in;
        size_t limit;
        const char* want;
    };
    // Quotes and backslashes gain a backslash, and the tab is dropped. The limit counts the
    // written characters without the terminator: after "abc" a limit of 4 has room for one more,
    // but the escaped quote needs two, so it is left out whole.
    for (const Case& c : {Case{"ws://a\"b\tc", 78, "ws://a\\\"bc"}, Case{"a\\b", 78, "a\\\\b"},
                          Case{"abc\"", 4, "abc"}, Case{"abcdef", 3, "abc"}}) {
        char out[80];
        np_diag_json_text(out, c.limit, c.in);
        EXPECT_STREQ(c.want, out) << c.in;
    }
}

TEST(SnapRing, AFullRingEvictsTheLowestTickAndARestoredTickReplacesIt)
{
    QvoSnapRing* ring = qvo_snap_ring_create(3);
    // A blob that is stored passes to the ring, so each one comes from malloc and the test doesn't
    // free it.
    auto blob = [](uint8_t v) {
        auto* b = static_cast<uint8_t*>(std::malloc(1));
        *b = v;
        return b;
    };
    for (uint32_t t : {10u, 11u, 12u})
        ASSERT_EQ(1, qvo_snap_ring_store(ring, t, blob(uint8_t(t)), 1));
    // The ring holds 10, 11 and 12, so 13 pushes out 10.
    ASSERT_EQ(1, qvo_snap_ring_store(ring, 13, blob(13), 1));
    EXPECT_EQ(0, qvo_snap_ring_has(ring, 10));
    EXPECT_EQ(11u, qvo_snap_ring_oldest_tick(ring));
    EXPECT_EQ(13u, qvo_snap_ring_newest_tick(ring));
    // After a rollback an earlier tick comes back: it takes the lowest one's place.
    ASSERT_EQ(1, qvo_snap_ring_store(ring, 5, blob(5), 1));
    // The ring held 11, 12 and 13, so 5 replaced 11, although 5 is lower than what it replaced.
    // Dropping everything after 5 then removes 12 and 13 and leaves one entry.
    EXPECT_EQ(0, qvo_snap_ring_has(ring, 11));
    EXPECT_EQ(3u, qvo_snap_ring_count(ring));
    EXPECT_EQ(0, qvo_snap_ring_store(ring, 6, nullptr, 1));
    EXPECT_EQ(2, qvo_snap_ring_drop_after(ring, 5));
    EXPECT_EQ(1u, qvo_snap_ring_count(ring));
    qvo_snap_ring_destroy(ring);
    // A depth of 0 selects the default of 40, and 9999 is cut to 512. The assignment inside the
    // call keeps the pointer for the destroy that follows.
    EXPECT_EQ(40u, qvo_snap_ring_depth(ring = qvo_snap_ring_create(0)));
    qvo_snap_ring_destroy(ring);
    EXPECT_EQ(512u, qvo_snap_ring_depth(ring = qvo_snap_ring_create(9999)));
    qvo_snap_ring_destroy(ring);
}

// The ring's own save and load through a snapshotting host: what the host gives is stored, nothing
// is stored when it gives nothing, and a load hands the kept blob back.
TEST(SnapRing, ItsOwnSaveAndLoadGoThroughTheHost)
{
    // The host records what a load hands it, and give makes its save fail on demand.
    struct Host {
        uint8_t value = 0;
        bool give = true;
        uint32_t loaded_tick = 0;
        uint8_t loaded = 0;
    } h;
    const QvoSnapHost host{&h,
                           [](void* u, uint32_t, uint8_t** blob, size_t* size) {
                               auto* self = static_cast<Host*>(u);
                               if (!self->give)
                                   return 0;
                               *blob = static_cast<uint8_t*>(std::malloc(1));
                               **blob = self->value;
                               *size = 1;
                               return 1;
                           },
                           [](void* u, uint32_t tick, const uint8_t* blob, size_t) {
                               auto* self = static_cast<Host*>(u);
                               self->loaded_tick = tick;
                               self->loaded = *blob;
                               return 7;
                           }};
    QvoSnapRing* ring = qvo_snap_ring_create(4);
    h.value = 0x5A;
    EXPECT_EQ(1, qvo_snap_ring_save(ring, 20, &host));
    h.give = false;
    EXPECT_EQ(0, qvo_snap_ring_save(ring, 21, &host));
    // A blob of no size is refused and stays the host's.
    uint8_t* kept = nullptr;
    // This host claims success but reports a size of 0. It notes the blob through its user pointer
    // because the ring doesn't take it over, so the test has to free it.
    const QvoSnapHost leaky{&kept, [](void* u, uint32_t, uint8_t** blob, size_t* size) {
                                *blob = static_cast<uint8_t*>(std::malloc(1));
                                *static_cast<uint8_t**>(u) = *blob;
                                *size = 0;
                                return 1;
                            },
                            nullptr};
    EXPECT_EQ(0, qvo_snap_ring_save(ring, 22, &leaky));
    std::free(kept);
    EXPECT_EQ(1u, qvo_snap_ring_count(ring));
    EXPECT_EQ(0, qvo_snap_ring_load(ring, 21, &host));
    // Tick 20 is in the ring, but this host has no load callback, so the load gives 0 instead of
    // calling through null.
    EXPECT_EQ(0, qvo_snap_ring_load(ring, 20, &leaky));
    // The host's own result, 7, comes through unchanged and is not reduced to 0 or 1.
    EXPECT_EQ(7, qvo_snap_ring_load(ring, 20, &host));
    EXPECT_EQ(20u, h.loaded_tick);
    EXPECT_EQ(0x5A, h.loaded);
    // A load leaves the snapshot in the ring, so the same tick can be restored again.
    EXPECT_EQ(1, qvo_snap_ring_has(ring, 20));
    EXPECT_EQ(0, qvo_snap_ring_save(nullptr, 1, &host));
    EXPECT_EQ(0, qvo_snap_ring_save(ring, 1, nullptr));
    qvo_snap_ring_destroy(ring);
}

TEST(SnapRing, TheAdapterStoresAndAppliesSnapshotsAndCountsTheirCost)
{
    np_test::ToyMachine toy;
    np_test::g_toy = &toy;
    psx_netplay_bind_machine(np_test::toy_machine());
    QvoSnapRing* ring = qvo_snap_ring_create(8);
    toy.ram[3] = 42;
    ASSERT_TRUE(netplay_snap_ring_save(ring, 7, &toy.cpu, 1, 2));
    toy.ram[3] = 0;
    // Tick 8 was not stored. The load has to fail without touching the machine, so the cleared
    // byte is still 0 afterwards.
    EXPECT_FALSE(netplay_snap_ring_load(ring, 8, &toy.cpu, 1, 2));
    EXPECT_EQ(0, toy.ram[3]);
    ASSERT_TRUE(netplay_snap_ring_load(ring, 7, &toy.cpu, 1, 2));
    EXPECT_EQ(42, toy.ram[3]);
    // The cost line comes with every 64th snapshot only.
    std::vector<size_t> lines;
    // The save of tick 7 above was the first, so starting at 2 makes n the running number of
    // snapshots as well as the tick. The lines are then expected at exactly 64 and 128.
    for (uint32_t n = 2; n <= 128; ++n) {
        testing::internal::CaptureStderr();
        netplay_snap_ring_save(ring, n, &toy.cpu, 1, 2);
        if (testing::internal::GetCapturedStderr().find("corvane: rb snap tele n=") != std::string::npos)
            lines.push_back(n);
    }
    EXPECT_EQ((std::vector<size_t>{64, 128}), lines);
    EXPECT_FALSE(netplay_snap_ring_save(nullptr, 1, &toy.cpu, 1, 2));
    qvo_snap_ring_destroy(ring);
    psx_netplay_bind_machine(nullptr);
    np_test::g_toy = nullptr;
}

TEST(HashConfirm, TheWatermarkStopsAtTheFirstDifferenceAndHealsOverAStaleGap)
{
    QvoHashConfirm hc;
    qvo_hc_reset(&hc);
    // After a reset not even tick 0 counts as confirmed, so an empty history can't be taken for
    // agreement on the first tick.
    EXPECT_FALSE(qvo_hc_confirm_through(&hc, 0));
    // The digests agree on 0, 1 and 3 and differ on 2. The watermark must stay at 1, since
    // agreement on a later tick doesn't excuse an earlier difference.
    for (uint32_t t = 0; t < 4; ++t) {
        qvo_hc_note_peer(&hc, t, t == 2 ? 99 : t);
        qvo_hc_note_local(&hc, t, t);
    }
    EXPECT_EQ(1u, qvo_hc_resolved_through(&hc));
    uint32_t tick = 0, local = 0, peer = 0;
    // The mismatch names the tick and both digests, here 2 against 99.
    ASSERT_EQ(1, qvo_hc_peek_mismatch(&hc, &tick, &local, &peer));
    EXPECT_EQ(2u, tick);
    EXPECT_EQ(2u, local);
    EXPECT_EQ(99u, peer);

    // A lost peer entry: once both windows have moved on, the heal jumps to the highest agreed tick.
    qvo_hc_reset(&hc);
    // Only the peer's entry for tick 5 is missing, so the watermark waits at 4 although all later
    // ticks agree. The heal then moves it straight to 299.
    for (uint32_t t = 0; t < 300; ++t) {
        qvo_hc_note_local(&hc, t, t);
        if (t != 5)
            qvo_hc_note_peer(&hc, t, t);
    }
    EXPECT_EQ(4u, qvo_hc_resolved_through(&hc));
    EXPECT_EQ(1, qvo_hc_heal_stale_gap(&hc));
    EXPECT_EQ(299u, qvo_hc_resolved_through(&hc));

    // A lost peer entry is stepped over as soon as a later tick agrees on both sides, not a whole
    // window later; a later tick that differs keeps the watermark where it is.
    struct LostCase {
        uint32_t later_peer_digest;
        uint32_t resolved;
    };
    // Tick 6 lacks the peer's entry in both cases. A peer digest of 7 for tick 7 agrees, so the
    // watermark goes from 5 to 7; 70 differs, so it stays at 5.
    for (const LostCase& c : {LostCase{7, 7}, LostCase{70, 5}}) {
        qvo_hc_reset(&hc);
        for (uint32_t t = 0; t < 8; ++t) {
            qvo_hc_note_local(&hc, t, t);
            if (t != 6)
                qvo_hc_note_peer(&hc, t, t == 7 ? c.later_peer_digest : t);
        }
        EXPECT_EQ(5u, qvo_hc_resolved_through(&hc));
        qvo_hc_heal_stale_gap(&hc);
        EXPECT_EQ(c.resolved, qvo_hc_resolved_through(&hc)) << "later peer digest " << c.later_peer_digest;
    }
    // The peer's entry of the next tick still on its way with nothing later held by both: no heal.
    qvo_hc_reset(&hc);
    for (uint32_t t = 0; t < 4; ++t)
        qvo_hc_note_local(&hc, t, t);
    // The peer has reported only tick 0 while the local side is at 3. This is ordinary delay and
    // not a gap, so the watermark has to stay at 0.
    qvo_hc_note_peer(&hc, 0, 0);
    EXPECT_EQ(0, qvo_hc_heal_stale_gap(&hc));
    EXPECT_EQ(0u, qvo_hc_resolved_through(&hc));
    // Priming puts the watermark at 100 and settles everything up to there: the differing digests
    // for 100 neither stop it nor move it back, and 101 is the first tick that has to agree.
    qvo_hc_prime_after(&hc, 100);
    qvo_hc_note_local(&hc, 100, 1);
    qvo_hc_note_peer(&hc, 100, 2);
    EXPECT_EQ(100u, qvo_hc_resolved_through(&hc));
    qvo_hc_note_local(&hc, 101, 1);
    qvo_hc_note_peer(&hc, 101, 1);
    EXPECT_EQ(101u, qvo_hc_resolved_through(&hc));
}

TEST(InputHistory, PredictionHoldsTheLastRowWithinTheWindow)
{
    QvoInputHistory h;
    qvo_ih_reset(&h, 3);
    QvoInputRow row{72, 0x1234, 0x0102, 0, 1, 5};
    // With three slots the valid ones are 0 to 2, so a row for slot 3 is refused.
    EXPECT_EQ(0, qvo_ih_put(&h, 3, &row));
    ASSERT_EQ(1, qvo_ih_put(&h, 0, &row));
    QvoInputRow out;
    // With nothing in reach, the invention is a released pad and not a stale one. The row of tick
    // 72 is 200 - 72 = 128 ticks old; once it is stored as 73 it is 127 old and is used.
    qvo_ih_invent_hold_last(&h, 0, 200, &out);
    EXPECT_EQ(0xFFFF, out.buttons);  // 128 ticks back is out of reach
    row.tick = 73;
    qvo_ih_put(&h, 0, &row);
    qvo_ih_invent_hold_last(&h, 0, 200, &out);
    EXPECT_EQ(0x1234, out.buttons);
    EXPECT_EQ(1, out.analog);
    EXPECT_EQ(1, out.predicted);
    row.tick = 2;
    qvo_ih_put(&h, 1, &row);
    ASSERT_EQ(1, qvo_ih_get(&h, 1, 2, &out));
    // Ticks share a position modulo 128, and 2 and 130 both fall on 2. The stored tick has to be
    // compared as well, or asking for tick 2 would return the row of 130.
    row.tick = 130;  // the same position, 128 ticks later
    qvo_ih_put(&h, 1, &row);
    EXPECT_EQ(0, qvo_ih_get(&h, 1, 2, &out));
    EXPECT_EQ(1, qvo_ih_get(&h, 1, 130, &out));
    // A predicted row is as good a source as a confirmed one, and a confirmed row replaces it.
    qvo_ih_invent_hold_last(&h, 1, 131, &out);
    qvo_ih_invent_hold_last(&h, 1, 132, &out);
    EXPECT_EQ(0x1234, out.buttons);
    QvoInputRow confirmed{131, 0x00FF, 0x0304, 1, 1, 0};
    // Promoting swaps the invented row of tick 131 for the real one: the buttons change from
    // 0x1234 to 0x00FF and the predicted mark goes away.
    ASSERT_EQ(1, qvo_ih_promote(&h, 1, &confirmed));
    ASSERT_EQ(1, qvo_ih_get(&h, 1, 131, &out));
    EXPECT_EQ(0, out.predicted);
    EXPECT_EQ(0x00FF, out.buttons);
    // Every field starts at 1, so the zeros after converting a null row show that the function
    // clears the frame and doesn't simply return.
    KNetInputContractFrame contract{1, 1, 1, 1, 1};
    qvo_ih_frame_to_contract(nullptr, &contract);
    EXPECT_EQ(0u, contract.tick);
    EXPECT_EQ(0, contract.buttons);
    EXPECT_EQ(0, contract.predicted);
    qvo_ih_frame_to_contract(&confirmed, &contract);
    EXPECT_EQ(4, contract.stick_x);  // x is the low byte
    EXPECT_EQ(3, contract.stick_y);
    // Slot 2 has had no row at all, so there is nothing to hold and the released pad comes back.
    qvo_ih_invent_hold_last(&h, 2, 0, &out);
    EXPECT_EQ(0xFFFF, out.buttons);
    // The number of slots is held to 1..8: 0 becomes 1 and 9 becomes 8.
    qvo_ih_reset(&h, 0);
    EXPECT_EQ(1, h.slots);
    qvo_ih_reset(&h, 9);
    EXPECT_EQ(8, h.slots);
}

}  // namespace
