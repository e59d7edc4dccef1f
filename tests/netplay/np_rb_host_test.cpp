// The rollback host: safe resume PCs, the snapshot cadence, the boot digest gate and the handling
// of the rollback messages a peer sends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "netplay/knet/knet_session.h"
#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_internal.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "runtime/core/cpu_state.h"
#include "tests/netplay/np_rb_host_fixture.h"

namespace {

using np_rb_test::g_console;
using np_rb_test::Host;
using np_rb_test::Wire;

// Each row of the table is one call with four candidate PCs, tried in the order irq, compiled, ra,
// cpu pc. At live tick 0 a RAM address is passed over, so the third row skips 0x80010000 and takes
// 0xBFC00500 from ra. Zero means that no candidate was acceptable, and a caller must not snapshot
// on it.
TEST(RbResumePc, TheFirstAcceptableCandidateInPlayAndOnlyBiosPcsAtBoot)
{
    struct Case {
        uint32_t live, irq, compiled, ra, pc, want;
    };
    // The in-play rows probe the limits. 0x80000080 and 0xBFC00180 are exception vectors and are
    // refused, 0x80010002 is not word aligned, 0xA01FFFFC is the last word of the 2 MB RAM and
    // 0x80200000 the first address past it. 0x8006CD54 is acceptable but comes back moved to
    // 0x8006CDA0, so the result need not equal any candidate.
    const Case cases[] = {
        {0, 0, 0, 0, 0x80010000, 0},
        {0, 0xBFC00400, 0, 0, 0x80010000, 0xBFC00400},
        {0, 0x80010000, 0, 0xBFC00500, 0x80020000, 0xBFC00500},
        {5, 0x8006CD54, 0, 0, 0x80010000, 0x8006CDA0},
        {5, 0x80000080, 0, 0, 0x80010000, 0x80010000},
        {5, 0x80000400, 0x80010002, 0x80020000, 0x80010000, 0x80020000},
        {5, 0, 0xA01FFFFC, 0, 0x80010000, 0xA01FFFFC},
        {5, 0x80200000, 0, 0, 0xBFC00180, 0},
    };
    for (const Case& c : cases) {
        // A new Host for each row resets g_console and the sticky PC, so the row's console values
        // have to be set after it, and no PC remembered from an earlier row can stand in for a
        // refused candidate.
        Host h;
        knet_session_set_sim_tick(h.session, c.live);
        g_console.irq_pc = c.irq;
        g_console.compiled_pc = c.compiled;
        h.cpu.gpr[31] = c.ra;
        h.cpu.pc = c.pc;
        EXPECT_EQ(c.want, pick_snap_resume_pc(&h.cpu, 0)) << std::hex << c.irq << " " << c.pc;
    }
    Host h;
    // A noted PC can be moved as well before it is kept: 0x800768C8 is stored as 0x80076880. The
    // exception vector noted next is ignored and leaves the stored value in place; only the cold
    // reset empties it.
    note_good_bb_pc(0x800768C8);
    EXPECT_EQ(0x80076880u, psx_netplay_rb_sticky_bb_pc());
    note_good_bb_pc(0x80000080);
    EXPECT_EQ(0x80076880u, psx_netplay_rb_sticky_bb_pc());
    psx_netplay_rb_cold_reset();
    EXPECT_EQ(0u, psx_netplay_rb_sticky_bb_pc());
}

// A refused save returns -1 and leaves the ring empty, while an accepted one returns 0 and adds
// one snapshot. Recovery then finds a PC for a CPU about to resume at null, and each success also
// becomes the new sticky PC.
TEST(RbResumePc, ASnapshotWithoutASafePcIsRefusedAndANullResumeIsRecovered)
{
    Host h;
    // Any tick but 0 counts as play, where RAM PCs are allowed. The console offers no irq or
    // compiled PC here and ra is zero, so cpu.pc alone decides whether the save succeeds.
    knet_session_set_sim_tick(h.session, 9);
    h.cpu.pc = 0x80000080;
    EXPECT_EQ(-1, host_save_state(nullptr, 9));
    EXPECT_EQ(0u, psx_netplay_rb_snap_count());
    h.cpu.pc = 0x80030000;
    EXPECT_EQ(0, host_save_state(nullptr, 9));
    EXPECT_EQ(1u, psx_netplay_rb_snap_count());

    uint32_t out = 0;
    h.cpu.gpr[31] = 0x80030010;
    EXPECT_EQ(0, psx_netplay_rb_recover_null_pc(&h.cpu, &out));  // only under a top-level resume
    g_console.top_level = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, psx_netplay_rb_recover_null_pc(&h.cpu, &out));
    EXPECT_EQ(0x80030010u, out);
    EXPECT_EQ(0x80030010u, psx_netplay_rb_sticky_bb_pc());
    h.cpu.gpr[31] = 0;
    // The successful recovery stored 0x80030010 as the sticky PC. Both it and ra must be zero for
    // the recovery to have nothing left to fall back on and return 0.
    g_last_good_bb_pc = 0;
    EXPECT_EQ(0, psx_netplay_rb_recover_null_pc(&h.cpu, &out));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("corvane: rb recover null-pc → 0x80030010 (ra=0x80030010 sticky=0x00000000)"));
    EXPECT_NE(std::string::npos, err.find("corvane: rb recover null-pc FAILED ra=0x00000000 sticky=0x00000000"));
    EXPECT_EQ(1, g_console.top_level_clears);
}

// A tick the history holds is returned as stored. Tick 8 was never put there, so its row is made
// up with all buttons released, 0xFFFF because a pressed button is a cleared bit, and is marked
// predicted so that the real input can still replace it.
TEST(RbCallbacks, AnInputRowComesFromTheHistoryOrIsInventedIdle)
{
    Host h;
    QvoInputRow held{7, 0x1234, 0, 0, 1, 0};
    qvo_ih_put(&h.history, 1, &held);
    QvoInputRow out{};
    ASSERT_TRUE(host_get_input_row(nullptr, 1, 7, &out));
    EXPECT_EQ(0x1234, out.buttons);
    ASSERT_TRUE(host_get_input_row(nullptr, 1, 8, &out));
    EXPECT_EQ(0xFFFF, out.buttons);
    EXPECT_EQ(1, out.predicted);
    EXPECT_FALSE(host_get_input_row(nullptr, 1, 8, nullptr));
}

// Runs 48 finished ticks in a child process (the cadence settings are read once per process) and
// prints the ticks whose snapshots the ring kept.
void run_cadence(const char* interval, const char* dense, uint32_t authoritative)
{
    // The environment has to be set before the rollback code first reads it. A null argument
    // leaves the variable alone and so tests the default.
    if (interval)
        setenv("PSX_NET_SNAP_INTERVAL", interval, 1);
    if (dense)
        setenv("PSX_NET_SNAP_DENSE", dense, 1);
    Host h;
    // The CPU of a new Host is all zeros, so this is the only PC the snapshots can resume from;
    // without it they would be refused and the ring would stay empty.
    g_console.irq_pc = 0xBFC00400;
    g_rbh.auth_snap_through = authoritative;
    for (uint32_t t = 1; t <= 48; ++t) {
        knet_session_set_sim_tick(h.session, t);
        psx_netplay_rb_request_snap(t);
        psx_netplay_rb_poll(&h.cpu, 0);
    }
    std::string kept = "kept:";
    for (uint32_t t = 0; t <= 48; ++t)
        if (qvo_snap_ring_has(g_rbh.snaps, t))
            kept += " " + std::to_string(t);
    // The full stop closes the list. The expected patterns are searched for within stderr, so it
    // is what makes an extra tick after 48 fail the match.
    std::fprintf(stderr, "%s.\n", kept.c_str());
    // The death test expects the child to end with code 0, so the function must exit and not
    // return.
    std::exit(0);
}

// With the defaults, multiples of 16 stay, and so do the newest tick and the 8 before it: at tick
// 48 that is 16, 32 and 40 to 48. A dense value of 2 keeps 46 to 48, and 0 keeps interval ticks
// only. An interval of 0 or 33 and a dense value of 25 fall back to the defaults. With the
// authoritative mark at 20, tick 16 is not kept.
TEST(RbSnapCadence, IntervalTicksStayAndOnlyTheNewestDenseTicksAreKept)
{
    // The threadsafe style starts the test program anew for each child, so settings already read
    // by this process are not carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* interval;
        const char* dense;
        uint32_t authoritative;
        const char* kept;
    };
    const char* standard = "kept: 16 32 40 41 42 43 44 45 46 47 48\\.";
    const Case cases[] = {
        {nullptr, nullptr, 0, standard},
        {"0", nullptr, 0, standard},
        {"33", "25", 0, standard},
        {nullptr, "0", 0, "kept: 16 32 48\\."},
        {"8", "0", 0, "kept: 8 16 24 32 40 48\\."},
        {nullptr, "0", 20, "kept: 32 48\\."},
        {nullptr, "2", 0, "kept: 16 32 46 47 48\\."},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(run_cadence(c.interval, c.dense, c.authoritative), testing::ExitedWithCode(0), c.kept)
            << (c.interval ? c.interval : "-") << " " << (c.dense ? c.dense : "-");
}

// The gate returns 1 while the first tick must wait and 0 once it may run. It waits in turn for
// the local digest, for the peer's, and for the two to be equal. A mismatch is not final, since a
// later digest from the peer replaces the earlier one.
TEST(RbBootGate, TheFirstTickWaitsUntilBothBootDigestsAgree)
{
    Host h;
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, psx_netplay_rb_boot_dig0_gate());
    qvo_hc_note_local(&h.hc, 0, 0xAAAA);
    EXPECT_EQ(1, psx_netplay_rb_boot_dig0_gate());
    psx_netplay_rb_boot_dig0_note_peer(0xBBBB);
    EXPECT_EQ(1, psx_netplay_rb_boot_dig0_gate());
    // Asking again about the same unequal pair still waits, but the mismatch is expected in the
    // log only once.
    EXPECT_EQ(1, psx_netplay_rb_boot_dig0_gate());
    psx_netplay_rb_boot_dig0_note_peer(0xAAAA);
    EXPECT_EQ(0, psx_netplay_rb_boot_dig0_gate());
    EXPECT_EQ(0, psx_netplay_rb_boot_dig0_gate());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("corvane: rb boot dig0 wait — local dig0 not published"));
    EXPECT_NE(std::string::npos, err.find("corvane: rb boot dig0 wait — peer dig0 missing (rexmit local=0000aaaa)"));
    EXPECT_EQ(err.find("MISMATCH local=0000aaaa peer=0000bbbb"), err.rfind("MISMATCH"));
    EXPECT_NE(std::string::npos, err.find("corvane: rb boot dig0 synced core=0000aaaa"));
}

// A peer whose boot gate has passed answers the other's repeated tick-0 commit with its own: the
// other repeats it because ours has not reached it (sent before its session listened, or lost).
TEST(RbBootGate, APeerPastTheGateAnswersTheOthersRepeatedBootDigest)
{
    // The Wire is declared before the Host that borrows its guest session, so the Host is
    // destroyed first and unbinds while that session still exists.
    Wire w;
    ASSERT_TRUE(knet_session_is_running(w.guest.session));
    Host h(w.guest.session);
    testing::internal::CaptureStderr();
    psx_netplay_rb_boot_dig0_note_local(0xAAAA);
    psx_netplay_rb_boot_dig0_note_peer(0xAAAA);
    EXPECT_EQ(0, psx_netplay_rb_boot_dig0_gate());
    w.deliver();
    uint32_t tick = 0, digest = 0;
    // Empties the queue of commits from the first exchange, so that the one taken at the end can
    // only be the answer to the repeat.
    while (knet_session_take_rb_frame_commit(w.host.session, &tick, &digest)) {
    }
    // This is the rollback host's own clock; the link runs on the separate FakeClock of the Wire.
    g_console.now += 200;
    psx_netplay_rb_boot_dig0_note_peer(0xAAAA);
    w.deliver();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(knet_session_take_rb_frame_commit(w.host.session, &tick, &digest));
    EXPECT_EQ(0u, tick);
    EXPECT_EQ(0xAAAAu, digest);
}

// With no episode running, an abort only sets a cooldown: class 2 suppresses rewinds until tick
// 48, class 3 until 90. Epoch 16 arrives twice with different classes, and the first one stands.
TEST(RbPump, PeerAbortsSetTheCooldownOfTheirClassAndAreNotEchoed)
{
    Wire w;
    ASSERT_TRUE(knet_session_is_running(w.guest.session));
    Host h(w.guest.session);
    testing::internal::CaptureStderr();
    knet_session_send_rb_sync(w.host.session, 8, 2, 0, 0, 0, 2, 0);
    w.deliver();
    psx_netplay_rb_pump();
    EXPECT_EQ(48u, g_rbh.rewind_cooldown_until);
    EXPECT_EQ(1, psx_netplay_rb_rewind_suppressed());
    knet_session_send_rb_sync(w.host.session, 16, 3, 0, 0, 0, 2, 0);
    knet_session_send_rb_sync(w.host.session, 16, 2, 0, 0, 0, 2, 0);  // a repeat of the epoch
    w.deliver();
    psx_netplay_rb_pump();
    EXPECT_EQ(90u, g_rbh.rewind_cooldown_until);
    // Class 0 ends our episode of that epoch and clears the cooldown; no ABORT goes back.
    KNetRbEpisodeEvent e{24, 10, 9, 12, 0, 0, 1, 0};
    knet_rb_begin_episode(g_rbh.rb, &e);
    knet_session_send_rb_sync(w.host.session, 24, 0, 0, 0, 0, 2, 0);
    w.deliver();
    psx_netplay_rb_pump();
    // A second delivery gives an echoed abort time to reach the other side, so the empty queue
    // checked below means that none was sent.
    w.deliver();
    EXPECT_EQ(0u, g_rbh.rewind_cooldown_until);
    EXPECT_EQ(0, psx_netplay_rb_active());
    EXPECT_EQ(0, knet_session_take_rb_sync(w.host.session, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("corvane: rb rewind cooldown until sim=48 (peer abort (idle) epoch=8 class=2)"));
    EXPECT_NE(std::string::npos, err.find("corvane: rb episode ABORT — peer abort epoch=24 class=0"));
}

TEST(RbPump, CommitsStalePostsAndEarlySealRows)
{
    Wire w;
    Host h(w.guest.session);
    testing::internal::CaptureStderr();
    // The commits arrive with falling ticks, and the older ones must not pull the peer's commit
    // tick or the resolved tick back from 100.
    for (uint32_t tick : {100u, 90u, 0u})
        knet_session_send_rb_sync(w.host.session, 8, 0, tick, 0, 0, 3, 0);
    // No episode of epoch 32 is running when these rows for ticks 40 to 42 arrive, so they are
    // stashed with their contents and not dropped.
    KNetSealedRow rows[3] = {{40, 0xFFF0, 0, 0, 1, 0, 0}, {41, 0xFFF1, 0, 0, 1, 0, 0}, {42, 0xFFF2, 0, 0, 1, 0, 0}};
    knet_session_send_rb_seal_rows(w.host.session, 32, 40, 42, 0, 0, rows, 3);
    w.deliver();
    psx_netplay_rb_pump();
    EXPECT_EQ(100u, g_rbh.peer_commit_tick);
    EXPECT_EQ(100u, knet_rb_resolved_through(g_rbh.rb));
    ASSERT_EQ(1, g_rbh.seal_stash[0].valid);
    EXPECT_EQ(3u, g_rbh.seal_stash[0].count);
    EXPECT_EQ(0xFFF2, g_rbh.seal_stash[0].rows[2].buttons);

    // This episode ends at tip 20. The posts sent below carry the right epoch but tip 19, so they
    // must not count as the peer's result, and the repeated one is logged only once.
    KNetRbEpisodeEvent e{40, 15, 10, 20, 0, 0, 1, 0};
    knet_rb_begin_episode(g_rbh.rb, &e);
    knet_rb_set_phase(g_rbh.rb, KNET_RB_VERIFY);
    for (int i = 0; i < 2; ++i)
        knet_session_send_rb_post(w.host.session, 40, 19, 0x1234, 0, 0);
    w.deliver();
    psx_netplay_rb_pump();
    EXPECT_EQ(0, g_rbh.wire.peer_post_ok);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string stale = "corvane: rb post ignore stale tip=19 (episode tip=20 dig_m=00001234)";
    EXPECT_NE(std::string::npos, err.find(stale));
    EXPECT_EQ(err.find(stale), err.rfind(stale));
    EXPECT_NE(std::string::npos, err.find("corvane: rb seal_rows stashed epoch=32 slot=0 row_begin=0 n=3"));
}

}  // namespace
