// Rollback episodes on one host: the load-tick choice, the agreed watermark, snapshot saves, a
// replay again asked for at a frame's end, a peer's commit below an extension, the seal-row
// exchange, abort escalation, dual initiation, the tip hold's exits on the host's clock, the media
// lockstep's release, a movie starting in a tip hold and a keyframe that fails its check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "netplay/knet/knet_session_record.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/sched/qvo_input_history.h"
#include "tests/netplay/np_rb_host_fixture.h"
#include "tests/support/log_lines.h"

namespace {

using np_rb_test::g_console;
using np_rb_test::Host;
using np_rb_test::Wire;

constexpr uint32_t kGamePc = 0x80010000;

void store_snap(uint32_t tick)
{
    uint8_t* blob = static_cast<uint8_t*>(std::malloc(sizeof kGamePc));
    std::memcpy(blob, &kGamePc, sizeof kGamePc);
    ASSERT_EQ(1, qvo_snap_ring_store(g_rbh.snaps, tick, blob, sizeof kGamePc));
}

void set_live(uint32_t tick) { knet_session_set_sim_tick(rb_session(), tick); }

// The line a resume at the game's PC prints.
std::string resume_line()
{
    char text[64];
    std::snprintf(text, sizeof text, "corvane: rb flush_resume pc=0x%08x", kGamePc);
    return text;
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct Sync {
    uint32_t epoch, a, b, c;
    uint8_t seat, kind, flags;
};

std::vector<Sync> take_syncs(KNetSession* s)
{
    std::vector<Sync> out;
    Sync x{};
    while (knet_session_take_rb_sync(s, &x.epoch, &x.a, &x.b, &x.c, &x.seat, &x.kind, &x.flags))
        out.push_back(x);
    return out;
}

// An episode of our own in the given phase, sealed over load..target.
void own_episode(uint32_t epoch, uint32_t load, uint32_t target, uint32_t phase)
{
    KNetRbEpisodeEvent e{epoch, load + 1, load, target, 1, 1, 0, 0};
    knet_rb_begin_episode(g_rbh.rb, &e);
    knet_rb_seal_inputs(g_rbh.rb, load, target);
    knet_rb_set_phase(g_rbh.rb, phase);
}

TEST(RbLoadChoice, TheNewestSnapshotBothSidesProvablyHold)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> snaps;
        bool agreed;
        uint32_t agreed_through, peer_resolved, mismatch, want;
    };
    const Case cases[] = {
        {"peer resolved past the watermark", {464, 480, 496}, true, 480, 496, 500, 496},
        {"peer resolved at the watermark", {464, 480, 496}, true, 480, 480, 500, 480},
        {"only the boot snapshot", {0}, false, 0, 0, 10, 0},
    };
    for (const Case& c : cases) {
        Host h;
        for (uint32_t t : c.snaps)
            store_snap(t);
        if (c.agreed)
            rb_set_agreed(c.agreed_through, c.agreed_through);
        g_rbh.peer_resolved_through = c.peer_resolved;
        testing::internal::CaptureStderr();
        uint32_t load = 12345;
        EXPECT_TRUE(choose_load_tick_inner(c.mismatch, &load)) << c.name;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.want, load) << c.name;
    }
}

// Right after a tip hold commits at 400 the loads stay there for 300 ms, but not once live play has
// run so far past 400 that the input history could no longer replay from it, however fast the ticks
// came: then the newest confirmed snapshot is the load.
TEST(RbLoadChoice, TheTipHoldHoldoffNeverKeepsTheLoadBeyondTheInputHistory)
{
    struct Case {
        uint32_t live, want;
    };
    for (const Case& c : {Case{420, 400}, Case{470, 464}}) {
        Host h;
        for (uint32_t t : {400u, 416u, 432u, 448u, 464u})
            store_snap(t);
        rb_set_agreed(400, 400);
        g_rbh.tip.holdoff_t0_ms = g_console.now - 100;
        g_rbh.tip.holdoff_through = 400;
        qvo_hc_prime_after(&h.hc, 466);
        g_rbh.peer_resolved_through = 466;
        set_live(c.live);
        testing::internal::CaptureStderr();
        uint32_t load = 12345;
        EXPECT_TRUE(choose_load_tick_inner(470, &load)) << "live " << c.live;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.want, load) << "live " << c.live;
    }
}

TEST(RbBegin, EpochIdsSpanCapAndForkCapRefusals)
{
    Wire w;
    Host h(w.guest.session);  // seat 1
    store_snap(100);
    rb_set_agreed(100, 100);
    set_live(140);
    testing::internal::CaptureStderr();
    ASSERT_EQ(1, psx_netplay_rb_begin_rewind(140, 0));
    EXPECT_EQ(9u, knet_rb_get_epoch_id(g_rbh.rb));
    EXPECT_EQ(100u, knet_rb_get_load_tick(g_rbh.rb));
    EXPECT_EQ(124u, knet_rb_get_target_tick(g_rbh.rb));
    abort_episode("test");
    ASSERT_EQ(1, psx_netplay_rb_begin_rewind(140, 0));
    EXPECT_EQ(17u, knet_rb_get_epoch_id(g_rbh.rb));
    abort_episode("test");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("corvane: rb begin SPAN CAP mismatch=140 load=100 target ")) << err;
    EXPECT_NE(std::string::npos, err.find("→124 (max_span=24)")) << err;

    // A load at the fork cap is refused; so is one at the peer's NACK floor below a higher cap.
    store_snap(520);
    g_rbh.agreed_valid = 0;
    set_live(560);
    struct Case {
        uint32_t cap, floor;
        const char* line;
    } cases[] = {
        {520, 0, "corvane: rb choose_load refuse load=520 ≥ fork cap 520"},
        {600, 520, "corvane: rb choose_load refuse load=520 ≤ peer NACK floor 520 (fork cap 600"},
    };
    for (const Case& c : cases) {
        g_rbh.bl_fork_cap = c.cap;
        g_rbh.peer_nack_floor = c.floor;
        g_rbh.refuse_last_mismatch = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, psx_netplay_rb_begin_rewind(560, 0)) << c.line;
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(c.line)) << err;
        EXPECT_EQ(0, psx_netplay_rb_active());
    }
}

// The input history keeps the rows of its window of ticks only. An episode whose load lies further
// behind live play (a fork found late, a fork cap far below the tip) would replay rows the history
// gave up as guesses: it does not start, and a peer's episode of such a load is refused with a NACK.
TEST(RbBegin, NoEpisodeStartsOrIsFollowedFromALoadWhoseInputsAreNoLongerHeld)
{
    struct Case {
        uint32_t live;
        bool starts;
    };
    const uint32_t load = 100;
    for (const Case& c : {Case{load + 1, true}, Case{load + kQvoIhWindow - 1, true}, Case{load + kQvoIhWindow, false},
                          Case{load + 3 * kQvoIhWindow, false}}) {
        SCOPED_TRACE(c.live);
        {
            Wire w;
            Host h(w.guest.session);  // seat 1
            store_snap(load);
            rb_set_agreed(load, load);
            set_live(c.live);
            testing::internal::CaptureStderr();
            EXPECT_EQ(c.starts ? 1 : 0, psx_netplay_rb_begin_rewind(c.live, 0));
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(c.starts ? 1 : 0, psx_netplay_rb_active()) << err;
            EXPECT_EQ(!c.starts, err.find("— the inputs after the load are no longer held") != std::string::npos)
                << err;
            if (c.starts) {
                EXPECT_EQ(load, knet_rb_get_load_tick(g_rbh.rb));
            }
        }
        {
            Wire w;
            Host h(w.guest.session);
            store_snap(load);
            rb_set_agreed(load, load);
            set_live(c.live);
            testing::internal::CaptureStderr();
            knet_session_send_rb_sync(w.host.session, 8, c.live, load, c.live, 1, 1, 0);
            w.deliver();
            psx_netplay_rb_pump();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(c.starts ? 1 : 0, psx_netplay_rb_active()) << err;
            EXPECT_EQ(!c.starts, err.find("— its inputs are no longer held") != std::string::npos) << err;
            EXPECT_EQ(!c.starts, err.find("corvane: rb follow NACK epoch=8 load=100 ") != std::string::npos) << err;
        }
    }
}

// A baseline that mismatched early in the match caps later loads below it; once both sides' digests
// agree at a tick at or past the cap, the fork is behind the match: the cap goes, and a missed guess
// far later rolls back again, where it was refused for ever (no snapshot lies below an old cap). A
// cap past the agreed tick stays, and the load still lies below it.
TEST(RbForkCap, DigestsAgreeingPastTheCapDropItAndALaterMissedGuessRollsBack)
{
    struct Case {
        uint32_t cap;
        bool dropped;
    };
    for (const Case& c : {Case{14, true}, Case{496, true}, Case{497, false}}) {
        SCOPED_TRACE(c.cap);
        Wire w;
        Host h(w.guest.session);  // seat 1
        for (uint32_t t : {464u, 480u, 496u})
            store_snap(t);
        rb_set_agreed(464, 464);
        g_rbh.bl_fork_cap = c.cap;
        for (uint32_t t = 0; t <= 498; ++t) {
            qvo_hc_note_local(&h.hc, t, t);
            qvo_hc_note_peer(&h.hc, t, t);
        }
        set_live(500);
        testing::internal::CaptureStderr();
        advance_agreed_watermark_from_hc();
        const int began = psx_netplay_rb_begin_rewind(500, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(496u, g_rbh.agreed_through) << err;
        EXPECT_EQ(c.dropped ? 0u : c.cap, g_rbh.bl_fork_cap) << err;
        ASSERT_EQ(1, began) << err;
        EXPECT_EQ(496u, knet_rb_get_load_tick(g_rbh.rb));
    }
}

TEST(RbWatermark, LiveAdvanceHealAndThePeerResolvedGate)
{
    Wire w;
    Host h(w.guest.session);
    for (uint32_t t : {448u, 456u, 464u, 472u})
        store_snap(t);
    rb_set_agreed(448, 448);
    qvo_hc_prime_after(&h.hc, 470);
    testing::internal::CaptureStderr();
    own_episode(8, 448, 450, KNET_RB_SEAL);
    advance_agreed_watermark_from_hc();
    EXPECT_EQ(448u, g_rbh.agreed_through) << "no advance while an episode is active";
    knet_rb_session_reset(g_rbh.rb);
    g_rbh.tip.holdoff_t0_ms = g_console.now - 100;
    advance_agreed_watermark_from_hc();
    EXPECT_EQ(448u, g_rbh.agreed_through) << "no advance within 300 ms of a tip-hold commit";
    g_console.now += 300;
    advance_agreed_watermark_from_hc();
    EXPECT_EQ(464u, g_rbh.agreed_through);
    w.deliver();
    uint32_t tick = 0;
    int resolved = 0;
    while (knet_session_take_rb_resolved(w.host.session, &tick)) {
        EXPECT_EQ(464u, tick);
        ++resolved;
    }
    EXPECT_EQ(3, resolved);

    // The watermark's snapshot left the ring and nothing is confirmed: forced to the newest grid snapshot.
    qvo_snap_ring_clear(g_rbh.snaps);
    for (uint32_t t : {500u, 504u, 512u, 520u})
        store_snap(t);
    qvo_hc_reset(&h.hc);
    heal_agreed_watermark_if_aged_out();
    EXPECT_EQ(512u, g_rbh.agreed_through);

    // The gate for 600 with the peer at 580 holds for 500 ms, then lets one begin through; a new
    // advertisement above 580 re-arms it.
    g_rbh.peer_resolved_through = 580;
    EXPECT_TRUE(peer_resolved_gate_blocks(600));
    g_console.now += 499;
    EXPECT_TRUE(peer_resolved_gate_blocks(600));
    g_console.now += 1;
    EXPECT_FALSE(peer_resolved_gate_blocks(600));
    EXPECT_FALSE(peer_resolved_gate_blocks(600));
    apply_peer_resolved(590);
    EXPECT_TRUE(peer_resolved_gate_blocks(600));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("corvane: rb agreed ADVANCE 448→464 (hc=470 live confirm)"));
    EXPECT_NE(std::string::npos, err.find("corvane: rb agreed HEAL-FORCE 464→512"));
    EXPECT_EQ(1u, count_of(err, "corvane: rb peer RESOLVED stall force — waited 500 ms want=600 peer=580"));
}

TEST(RbSnapSave, ASavePendingForAnEarlierTickIsDroppedNotTakenLate)
{
    Host h;
    h.cpu.pc = kGamePc;
    g_rbh.pending_save_valid = 1;
    g_rbh.pending_save_tick = 300;
    set_live(302);
    testing::internal::CaptureStderr();
    psx_netplay_rb_poll(&h.cpu, kGamePc);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, g_rbh.pending_save_valid);
    EXPECT_EQ(0, qvo_snap_ring_has(g_rbh.snaps, 300));
    EXPECT_NE(std::string::npos, err.find("corvane: rb snap save DROP tick=300 — sim advanced to 302"));
}

// A replayed tick stops at some PC, while its snapshot resumes at the PC picked when it was saved:
// the replay's record of the tick must agree with a reload, a kept live state and a pin of that
// tick whatever the two PCs are, and only a difference in the state itself counts as stale.
TEST(RbSnapLoad, OnlyADifferentStateNotADifferentPcMakesAReplayedTickStale)
{
    enum Check { kReload, kKeepLive, kPin };
    struct Case {
        const char* name;
        Check check;
        bool state_moved;  // a register changed after the tick was replayed
        const char* line;  // expected in the log
    };
    const Case cases[] = {
        {"reload, only the PC differs", kReload, false, "corvane: rb tip-extend snap applied tick=105"},
        {"reload, a register differs", kReload, true, "corvane: rb SNAP-STALE tick=105"},
        {"live state kept after the PC moved on", kKeepLive, false, "corvane: rb tip-extend KEEP-LIVE tick=105"},
        {"pin, only the PC differs", kPin, false, "corvane: rb baseline pinned from CPU tick=105"},
        {"pin, a register differs", kPin, true, "corvane: rb PIN-SKEW tick=105"},
    };
    constexpr uint32_t kReplayedPc = kGamePc + 0x40;  // where the replayed tick stopped
    for (const Case& c : cases) {
        Wire w;
        Host h(w.guest.session);
        g_console.irq_pc = kGamePc;  // the resume PC a save picks
        h.cpu.pc = kReplayedPc;
        h.cpu.gpr[2] = 0x1234;
        store_snap(100);
        store_snap(105);
        own_episode(9, 100, 110, KNET_RB_REPLAY);
        set_live(c.check == kKeepLive ? 106 : 108);
        testing::internal::CaptureStderr();
        log_resim_tick_audit(105, "fin");
        if (c.check == kKeepLive)
            h.cpu.pc = kReplayedPc + 0x20;
        if (c.state_moved)
            h.cpu.gpr[2] ^= 1;
        if (c.check == kPin) {
            EXPECT_TRUE(pin_baseline_from_cpu(105)) << c.name;
        } else {
            g_rbh.tip.extend_rereplay = 1;
            g_rbh.pending_load_valid = 1;
            g_rbh.pending_load_tick = 105;
            try_apply_pending_load(&h.cpu);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(c.line)) << c.name << "\n" << err;
        if (!c.state_moved) {
            EXPECT_EQ(std::string::npos, err.find("SNAP-STALE")) << c.name << "\n" << err;
            EXPECT_EQ(std::string::npos, err.find("PIN-SKEW")) << c.name << "\n" << err;
        }
        // Only a stale reload drops the snapshot from the ring.
        EXPECT_EQ(c.check == kReload && c.state_moved ? 0 : 1, qvo_snap_ring_has(g_rbh.snaps, 105)) << c.name;
        EXPECT_EQ(1, psx_netplay_rb_active()) << c.name;
    }
}

// A follower's replay of 20..26 has armed its last tick when the peer's extension asks for 25 and
// 26 again; the pump takes it at the end of that frame, before the replay's frame finish. The
// frame belongs to the play the replay again replaces: the episode loads tick 24 at the next
// admission and plays 25 and 26 again before it verifies, so no load is left over for live play
// to take once the episode has committed, which would set the machine back behind the session's
// tick and the two peers' games apart for good.
TEST(RbReplayAgain, OneAskedForAtTheEndOfTheLastReplayedFramePlaysBeforeTheEpisodeVerifies)
{
    Wire w;
    Host h(w.guest.session);
    h.cpu.pc = kGamePc;
    g_console.irq_pc = kGamePc;
    for (uint32_t t = 19; t <= 26; ++t)
        for (int seat = 0; seat < 2; ++seat) {
            QvoInputRow row{t, 0xFFFF, 0, 0, 1, 0};
            qvo_ih_put(&h.history, seat, &row);
        }
    store_snap(19);
    store_snap(24);
    own_episode(16, 19, 26, KNET_RB_REPLAY);
    g_rbh.episode_snap_applied = 1;
    set_live(26);
    testing::internal::CaptureStderr();
    arm_replay_tick(26);
    schedule_episode_rereplay(25);
    psx_netplay_rb_finish_frame();
    EXPECT_EQ(KNET_RB_REPLAY, psx_netplay_rb_phase()) << "verified the replaced frame";
    EXPECT_EQ(26u, knet_session_sim_tick(rb_session()));
    EXPECT_EQ(0, qvo_snap_ring_has(g_rbh.snaps, 26)) << "snapshotted the replaced frame";
    EXPECT_EQ(1, int(g_rbh.pending_load_valid));
    // The next admission loads 24; the guest resumes there and plays 25 and 26 again.
    EXPECT_EQ(0, psx_netplay_rb_try_admit());
    EXPECT_EQ(0, int(g_rbh.pending_load_valid));
    EXPECT_EQ(25u, knet_session_sim_tick(rb_session()));
    psx_netplay_rb_flush_resume();
    for (uint32_t t : {25u, 26u}) {
        EXPECT_EQ(1, psx_netplay_rb_try_admit()) << "tick " << t;
        EXPECT_EQ(KNET_RB_REPLAY, psx_netplay_rb_phase()) << "tick " << t;
        psx_netplay_rb_finish_frame();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(KNET_RB_VERIFY, psx_netplay_rb_phase()) << err;
    EXPECT_EQ(0, int(g_rbh.pending_load_valid)) << err;
    const size_t superseded = err.find("corvane: rb finish_frame sim=26 superseded (replay again from load=24 pending)");
    const size_t loaded = err.find("corvane: rb tip-extend snap applied tick=24");
    const size_t replayed = err.find("corvane: rb finish_frame sim=25 target=26");
    const size_t last = err.find("corvane: rb finish_frame sim=26 target=26");
    ASSERT_NE(std::string::npos, superseded) << err;
    ASSERT_NE(std::string::npos, loaded) << err;
    ASSERT_NE(std::string::npos, replayed) << err;
    ASSERT_NE(std::string::npos, last) << err;
    EXPECT_TRUE(superseded < loaded && loaded < replayed && replayed < last) << err;
}

// The host extends its episode over 699..722 twice in verify, from 722 and then from 723, while
// the follower, in its tip hold, commits at 722 and leaves the episode for one of its own. The
// follower sends no rows past 722: the host's replay towards 724 could only stall, so whichever
// extension the commit meets, the host ends the episode at 722 and realigns there too.
TEST(RbTipExtend, APeerCommitBelowTheExtensionEndsTheEpisodeThere)
{
    constexpr uint32_t kEpoch = 32, kCommit = 722;
    constexpr uint8_t kSyncCommit = 3;
    for (const uint32_t mark : {kCommit, kCommit + 1}) {
        Wire w;
        Host h(w.host.session);
        h.cpu.pc = kGamePc;
        g_console.irq_pc = kGamePc;
        store_snap(699);
        store_snap(kCommit);
        own_episode(kEpoch, 699, 724, KNET_RB_REPLAY);
        g_rbh.tip.extend_from_tick = mark;
        set_live(724);
        testing::internal::CaptureStderr();
        knet_session_send_rb_sync(w.guest.session, kEpoch, 0, kCommit, 0, 0, kSyncCommit, 0);
        w.deliver();
        psx_netplay_rb_pump();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("corvane: rb tip-extend ABANDON — peer COMMIT epoch=32 tick=722 (extend_from=" +
                                              std::to_string(mark)))
            << "mark " << mark << "\n" << err;
        EXPECT_EQ(0, psx_netplay_rb_active()) << "mark " << mark;
        EXPECT_EQ(1, psx_netplay_rb_realign_pending()) << "mark " << mark;
        EXPECT_EQ(kCommit + 1, knet_session_sim_tick(rb_session())) << "mark " << mark;
    }
}

TEST(RbSealRows, ASpanGoesOutInChunksOfTwentyFourAndNoEmptyChunk)
{
    Wire w;
    Host h(w.guest.session);
    for (uint32_t span : {25u, 48u}) {
        own_episode(9, 100, 100 + span - 1, KNET_RB_SEAL);
        testing::internal::CaptureStderr();
        export_local_seals();
        testing::internal::GetCapturedStderr();
        w.deliver();
        std::vector<uint32_t> firsts;
        uint32_t epoch = 0, base = 0, target = 0, first = 0;
        uint8_t seat = 0;
        KNetSealedRow rows[kRbSealRowsPerMessage];
        int count = 0;
        while (knet_session_take_rb_seal_rows(w.host.session, &epoch, &base, &target, &seat, &first, rows, &count))
            firsts.push_back(first);
        EXPECT_EQ((std::vector<uint32_t>{0, 24}), firsts) << "span " << span;
        knet_rb_session_reset(g_rbh.rb);
    }
}

TEST(RbAbort, BaselineMismatchesEscalateToTheUnrecoverableFork)
{
    Wire w;
    Host h(w.guest.session);
    store_snap(380);
    rb_set_agreed(380, 380);
    set_live(420);
    const uint32_t want_class[] = {1, 2, 2};
    testing::internal::CaptureStderr();
    for (int round = 0; round < 4; ++round) {
        set_live(420);
        knet_session_set_sim_tick(w.host.session, 420);  // the peer plays at the same tick
        g_rbh.rewind_cooldown_until = 0;
        const uint32_t live = rb_live_tick();
        own_episode(9 + 8 * uint32_t(round), 400, 410, KNET_RB_BASELINE);
        abort_episode_realign("baseline core mismatch local=00000001 peer=00000002");
        EXPECT_EQ(0, psx_netplay_rb_active());
        EXPECT_EQ(400u, g_rbh.bl_fork_cap);
        w.deliver();
        const std::vector<Sync> sent = take_syncs(w.host.session);
        if (round < 3) {
            ASSERT_EQ(3u, sent.size()) << "round " << round;
            EXPECT_EQ(want_class[round], sent[0].a) << "round " << round;
            EXPECT_EQ(380u, sent[0].b);
            EXPECT_EQ(live + (round == 0 ? 24u : 48u), g_rbh.rewind_cooldown_until) << "round " << round;
            EXPECT_EQ(380u, g_rbh.pending_load_tick);
            EXPECT_EQ(1, g_rbh.live_realign_pending);
        } else {
            EXPECT_EQ(live + 600u, g_rbh.rewind_cooldown_until);
        }
        g_rbh.pending_load_valid = g_rbh.live_realign_pending = 0;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1u, count_of(err, "corvane: rb DESYNC — unrecoverable fork at tick=400 (4 consecutive baseline "
                                "mismatches: baseline core mismatch"))
        << err;
}

// After the baselines matched, an abort realigns to a state both sides hold: the matched baseline
// (pinned or in the ring), never the replay's own result pinned at its tip.
TEST(RbAbort, TheRealignTickIsTheMatchedBaselineNotTheReplaysTip)
{
    struct Case {
        uint32_t pin_tick;
        uint32_t realign;
    };
    for (const Case& c : {Case{400, 400}, Case{424, 400}}) {
        SCOPED_TRACE(c.pin_tick);
        Host h;
        store_snap(400);
        g_rbh.baseline_matched = 1;
        g_rbh.episode_load_tick = 400;
        g_rbh.pin_valid = 1;
        g_rbh.pin_tick = c.pin_tick;
        uint32_t tick = 0;
        ASSERT_TRUE(pick_realign_tip(&tick));
        EXPECT_EQ(c.realign, tick);
        g_rbh.pin_valid = 0;
    }
}

TEST(RbFollow, DualInitiationMakesSeatOneYieldAndFollow)
{
    struct Case {
        bool on_guest;  // seat 1 under test, else seat 0
        uint32_t ours, theirs;
        int64_t committed;
        const char* line;
        uint32_t epoch_after;
        bool following;
    };
    const Case cases[] = {
        {true, 9, 8, -1, "corvane: rb tie-break YIELD our epoch=9 to peer epoch=8 (slot 0 beats 1)", 8, true},
        {false, 8, 9, -1, "corvane: rb tie-break WIN our epoch=8 over peer epoch=9 (slot 0 beats 1) — drop", 8, false},
        // A late copy of the BEGIN of an episode already committed leaves our own episode alone.
        {true, 17, 8, 8, "corvane: rb snap ring", 17, false},
    };
    for (const Case& c : cases) {
        Wire w;
        Host h(c.on_guest ? w.guest.session : w.host.session);
        KNetSession* peer = c.on_guest ? w.host.session : w.guest.session;
        store_snap(200);
        rb_set_agreed(200, 200);
        set_live(205);
        own_episode(c.ours, 200, 205, KNET_RB_SEAL);
        g_rbh.last_commit_epoch = c.committed;
        testing::internal::CaptureStderr();
        knet_session_send_rb_sync(peer, c.theirs, 201, 200, 205, 1, 1, 0);
        w.deliver();
        psx_netplay_rb_pump();
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.committed < 0)
            EXPECT_NE(std::string::npos, err.find(c.line)) << err;
        else
            EXPECT_EQ(std::string::npos, err.find("tie-break")) << err;
        EXPECT_EQ(c.epoch_after, knet_rb_get_epoch_id(g_rbh.rb));
        EXPECT_EQ(1, psx_netplay_rb_active());
        EXPECT_EQ(c.following, knet_rb_is_from_peer_notify(g_rbh.rb));
        w.deliver();
        bool abort_class0 = false;
        for (const Sync& s : take_syncs(peer))
            abort_class0 |= s.kind == 2 && s.epoch == c.ours && s.a == 0;
        EXPECT_EQ(c.following, abort_class0);
    }
}

// Seat 1 had loaded the snapshot of its own episode when the peer's BEGIN, begun at once with a newer
// load, makes it yield. Its machine holds the older snapshot, but it follows the peer's episode,
// which loads the newer one from the ring: nothing realigns in between and drops the snapshot the
// peer's episode needs. When seat 1 then has to refuse the BEGIN, play goes on from its snapshot.
TEST(RbFollow, AYieldAfterOurSnapshotLoadedFollowsThePeersNewerLoad)
{
    struct Case {
        bool winner_load_held;  // the ring holds the peer's load tick
        bool following;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.winner_load_held ? "the peer's load is held" : "the peer's load is missing");
        Wire w;
        Host h(w.guest.session);
        h.cpu.pc = kGamePc;
        store_snap(200);
        if (c.winner_load_held)
            store_snap(216);
        rb_set_agreed(216, 216);
        set_live(230);
        own_episode(9, 200, 228, KNET_RB_SEAL);
        testing::internal::CaptureStderr();
        enter_awaiting_baseline();
        ASSERT_TRUE(try_apply_pending_load(&h.cpu));
        knet_session_send_rb_sync(w.host.session, 8, 217, 216, 228, 1, 1, 0);
        w.deliver();
        psx_netplay_rb_pump();
        EXPECT_EQ(c.following, psx_netplay_rb_active() != 0);
        EXPECT_EQ(c.following, knet_rb_is_from_peer_notify(g_rbh.rb));
        EXPECT_EQ(c.winner_load_held ? 1 : 0, qvo_snap_ring_has(g_rbh.snaps, 216));
        if (c.following) {
            // The followed episode loads the peer's snapshot over ours.
            knet_rb_set_phase(g_rbh.rb, KNET_RB_BASELINE);
            enter_awaiting_baseline();
            psx_netplay_rb_try_admit();
            EXPECT_EQ(1, int(g_rbh.episode_snap_applied));
            EXPECT_EQ(216u, g_rbh.episode_load_tick);
        } else {
            EXPECT_EQ(0, psx_netplay_rb_try_admit());
            EXPECT_EQ(201u, knet_session_sim_tick(rb_session()));
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("corvane: rb tie-break YIELD our epoch=9 to peer epoch=8")) << err;
        EXPECT_EQ(c.following ? std::string::npos : err.find("corvane: rb realign queued tick=200"),
                  err.find("corvane: rb realign queued"))
            << err;
    }
}

// The guest follows a BEGIN while its own picture already shows media. Only the initiator's flag
// makes the episode a media keyframe one: without it the follower loads its own snapshot as the
// initiator does, instead of waiting for a keyframe that the initiator never sends.
TEST(RbFollow, OnlyTheInitiatorsFlagMakesAFollowedEpisodeWaitForAKeyframe)
{
    struct Case {
        uint8_t flags;
        bool keyframe;
    };
    for (const Case& c : {Case{0, false}, Case{4, true}}) {
        SCOPED_TRACE(c.keyframe ? "media keyframe flag" : "no flag");
        Wire w;
        Host h(w.guest.session);
        h.cpu.pc = kGamePc;
        store_snap(16);
        rb_set_agreed(16, 16);
        set_live(36);
        g_console.media = 1;
        testing::internal::CaptureStderr();
        knet_session_send_rb_sync(w.host.session, 8, 32, 16, 34, 1, 1, c.flags);
        w.deliver();
        psx_netplay_rb_pump();
        ASSERT_EQ(1, psx_netplay_rb_active());
        EXPECT_EQ(c.keyframe, g_rbh.media.kf_episode != 0);
        knet_rb_set_phase(g_rbh.rb, KNET_RB_BASELINE);
        enter_awaiting_baseline();
        g_console.media = 0;  // the snapshot of tick 16 shows no media yet
        psx_netplay_rb_try_admit();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!c.keyframe, g_rbh.episode_snap_applied != 0) << err;
        EXPECT_EQ(1, psx_netplay_rb_active()) << err;
    }
}

// A peer that left the episode (its ABORT lost) never sends its baseline: the wait ends. When the
// episode's snapshot was already loaded, the machine holds the load tick's state while play stood
// at the live tick: play goes on from the snapshot through a live realignment, at the admission.
TEST(RbBaseline, AnEpisodeWithoutThePeersBaselineEndsAfterFourSeconds)
{
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "snapshot loaded" : "snapshot pending");
        Host h;
        h.cpu.pc = kGamePc;
        store_snap(300);
        set_live(310);
        own_episode(9, 300, 305, KNET_RB_SEAL);
        testing::internal::CaptureStderr();
        enter_awaiting_baseline();
        if (loaded) {
            ASSERT_TRUE(try_apply_pending_load(&h.cpu));
        }
        EXPECT_EQ(loaded ? 1 : 0, int(g_rbh.episode_snap_applied));
        g_console.now += 3999;
        psx_netplay_rb_pump();
        EXPECT_EQ(KNET_RB_BASELINE, uint32_t(psx_netplay_rb_phase()));
        g_console.now += 1;
        psx_netplay_rb_pump();
        EXPECT_EQ(0, psx_netplay_rb_active());
        EXPECT_EQ(0, psx_netplay_rb_try_admit());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("corvane: rb episode ABORT — baseline timeout (peer baseline missing)"));
        EXPECT_EQ(loaded ? 301u : 310u, knet_session_sim_tick(rb_session())) << err;
        EXPECT_EQ(loaded ? 1 : 0, psx_netplay_rb_realign_resume_pending()) << err;
        if (loaded) {
            EXPECT_NE(std::string::npos, err.find("corvane: rb realign queued tick=300 → sim=301")) << err;
            EXPECT_NE(std::string::npos, err.find("corvane: rb realign applied tick=300")) << err;
        }
    }
}

// A live realignment loads its snapshot at the admission step, never at an interrupt check in the
// middle of a frame, and the guest resumes from it only once the realignment's next tick is
// admitted, so that this tick plays on its own inputs.
TEST(RbRealign, TheSnapshotLoadsAtTheAdmissionAndTheGuestResumesOnceTheNextTickIsAdmitted)
{
    Host h;
    h.cpu.pc = kGamePc;
    g_console.irq_pc = kGamePc;
    store_snap(300);
    set_live(310);
    testing::internal::CaptureStderr();
    schedule_live_realign(300, "test");
    EXPECT_EQ(301u, knet_session_sim_tick(rb_session()));
    EXPECT_EQ(1, psx_netplay_rb_realign_pending());
    psx_netplay_rb_poll(&h.cpu, kGamePc);
    EXPECT_EQ(1, int(g_rbh.pending_load_valid)) << "loaded at an interrupt check";
    EXPECT_EQ(0, psx_netplay_rb_try_admit());
    EXPECT_EQ(0, int(g_rbh.pending_load_valid));
    EXPECT_EQ(0, psx_netplay_rb_realign_pending());
    EXPECT_EQ(1, psx_netplay_rb_realign_resume_pending());
    g_np.admitted = 0;
    psx_netplay_rb_flush_resume();
    EXPECT_EQ(1, psx_netplay_rb_realign_resume_pending()) << "resumed before tick 301 was admitted";
    g_np.admitted = 1;
    psx_netplay_rb_flush_resume();
    g_np.admitted = 0;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, psx_netplay_rb_realign_resume_pending()) << err;
    EXPECT_NE(std::string::npos, err.find("corvane: rb realign applied tick=300")) << err;
    EXPECT_NE(std::string::npos, err.find(resume_line())) << err;
}

// The interrupt check's snapshot poll is a safe point for a pending resume too: a realignment whose
// next tick is admitted resumes there.
TEST(RbRealign, TheInterruptChecksSnapshotPollTakesAPendingResume)
{
    Host h;
    h.cpu.pc = kGamePc;
    g_console.irq_pc = kGamePc;
    store_snap(300);
    set_live(310);
    testing::internal::CaptureStderr();
    schedule_live_realign(300, "test");
    EXPECT_EQ(0, psx_netplay_rb_try_admit());
    ASSERT_EQ(1, psx_netplay_rb_realign_resume_pending());
    g_np.session = h.session;
    g_np.rollback = 1;
    psx_netplay_set_active(1);
    g_np.admitted = 1;
    psx_netplay_poll_snap(&h.cpu, kGamePc);
    g_np.admitted = 0;
    psx_netplay_set_active(0);
    g_np.rollback = 0;
    g_np.session = nullptr;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, psx_netplay_rb_realign_resume_pending()) << err;
    EXPECT_NE(std::string::npos, err.find(resume_line())) << err;
}

TEST(RbTipHold, TheHoldEndsByItsNamedCapsOnTheHostsClock)
{
    struct Case {
        const char* name;
        bool peer_far_ahead, remote_held;
        int64_t quiet_before, at;
        const char* line;
    };
    const Case cases[] = {
        {"nothing held", false, false, 0, 250, "corvane: rb tip-hold SAFETY CAP 250 — commit through=100"},
        {"peer far ahead", true, false, 0, 300, "corvane: rb tip-hold RACE CAP 24 — commit through=100"},
        {"peer far ahead, later", true, false, 0, 450, "corvane: rb tip-hold DEFER-PEER CAP 400 — commit through=100"},
        {"remote seat held", false, true, 300, 500, "corvane: rb tip-hold REMOTE-HELD CAP 500 — commit through=100"},
    };
    for (const Case& c : cases) {
        Wire w;
        Host h(w.guest.session);
        h.cpu.pc = kGamePc;
        set_live(100);
        own_episode(9, 90, 100, KNET_RB_VERIFY);
        testing::internal::CaptureStderr();
        enter_tip_hold(100);
        ASSERT_EQ(1, psx_netplay_rb_tip_holding()) << c.name;
        if (c.peer_far_ahead) {
            // The host's input for tick 130 is in: the peer runs 30 ticks past the target.
            KNetInputFrame f{};
            f.tick = 130;
            f.length = 8;
            f.payload[0] = f.payload[1] = 0xFF;
            f.valid = 1;
            knet_ring_store(&w.guest.session->rings[0], &f);
        }
        if (c.remote_held) {
            QvoInputRow row{100, 0xFFFE, 0, 0, 1, 0};
            qvo_ih_put(&h.history, 0, &row);
        }
        const int64_t entered = g_console.now;
        tip_hold_exit_decision();
        if (c.quiet_before) {
            g_console.now = entered + c.quiet_before;
            tip_hold_exit_decision();
            EXPECT_EQ(1, psx_netplay_rb_tip_holding()) << c.name << ": still held before its cap";
        }
        g_console.now = entered + c.at;
        tip_hold_exit_decision();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(c.line)) << c.name << "\n" << err;
        EXPECT_EQ(0, psx_netplay_rb_active()) << c.name;
        EXPECT_EQ(100u, g_rbh.agreed_through) << c.name;
    }
}

// While media plays, every 32nd tick logs one heartbeat line with the display, the decoder, the
// drive and the deferred present as the machine reports them.
TEST(RbMedia, EveryThirtySecondMediaTickLogsTheMediaHeartbeat)
{
    Host h;
    PsxNetMachine machine = *g_np_machine;
    machine.media_trace = [](PsxNetMediaTrace* m) {
        m->depth24 = 1;
        m->mdec_recent = 1;
        m->xa = 0;
        m->fmv_pending = 1;
        m->reading = 1;
        m->mode = 0xA0;
        m->present_pending = 1;
    };
    psx_netplay_bind_machine(&machine);
    g_console.media = 1;
    testing::internal::CaptureStderr();
    for (uint32_t t = 60; t <= 100; ++t) {
        set_live(t);
        rb_fmv_tick_settle();
        rb_fmv_tick_settle();  // once per tick
    }
    const std::string err = testing::internal::GetCapturedStderr();
    g_console.media = 0;
    psx_netplay_bind_machine(np_rb_test::test_machine());
    EXPECT_EQ((std::vector<std::string_view>{"corvane: rb FMV media sim=64 depth24=1 mdec=1 xa=0 fmv_pend=1 "
                                              "cd_reading=1 mode=a0 present_pend=1",
                                              "corvane: rb FMV media sim=96 depth24=1 mdec=1 xa=0 fmv_pend=1 "
                                              "cd_reading=1 mode=a0 present_pend=1"}),
              corvane_test::lines_reading_as(err, "corvane: rb FMV media sim={*}"))
        << err;
}

// A movie that starts while the tip holds commits the hold at once: its replay would not reproduce
// the guest tick for tick, so the held tip is agreed as it stands and play goes on live.
TEST(RbMedia, AMovieThatStartsWhileTheTipHoldsCommitsTheHold)
{
    Wire w;
    Host h(w.guest.session);
    h.cpu.pc = kGamePc;
    set_live(100);
    own_episode(9, 90, 100, KNET_RB_VERIFY);
    enter_tip_hold(100);
    ASSERT_EQ(1, psx_netplay_rb_tip_holding());
    testing::internal::CaptureStderr();
    g_console.media = 1;
    const int no_invent = psx_netplay_rb_lockstep_no_invent();
    g_console.media = 0;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, no_invent);
    EXPECT_NE(std::string::npos, err.find("corvane: rb FMV mid TipHold — tip-hold commit through=100")) << err;
    EXPECT_EQ(0, psx_netplay_rb_tip_holding());
    EXPECT_EQ(0, psx_netplay_rb_active());
    EXPECT_EQ(100u, g_rbh.agreed_through);
}

// The peer's digests arrive a round trip after their ticks, and in lockstep the peers play in step:
// digests that are confirmed a few ticks late, or late on every other tick, still make a streak.
TEST(RbMedia, LockstepReleasesAfterSixteenConfirmedTicksOrUnmatchedAtTheMaximum)
{
    enum class Late { Never, ThreeTicks, EveryOtherTick };
    struct Case {
        uint32_t confirm_from;
        Late late;
        const char* line;
        uint32_t release_at, cooldown;
        int desync;
    };
    const Case cases[] = {
        {1180, Late::Never, "corvane: rb FMV lockstep RELEASE sim=1195 streak=16 cap=1300", 1195, 0, 0},
        {1180, Late::ThreeTicks, "corvane: rb FMV lockstep RELEASE sim=1195 streak=16 cap=1300", 1195, 0, 0},
        {1180, Late::EveryOtherTick, "corvane: rb FMV lockstep RELEASE sim=1196 streak=17 cap=1300", 1196, 0, 0},
        {5000, Late::Never, "corvane: rb DESYNC — FMV lockstep MAX unmatched sim=1300", 1300, 1900, 1},
    };
    for (const Case& c : cases) {
        Host h;
        testing::internal::CaptureStderr();
        g_console.media = 1;
        for (uint32_t t = 990; t < 1000; ++t) {
            set_live(t);
            rb_fmv_tick_settle();
        }
        g_console.media = 0;
        uint32_t released = 0;
        for (uint32_t t = 1000; t <= 1310 && !released; ++t) {
            set_live(t);
            if (t == 1001)
                qvo_hc_reset(&h.hc);
            const uint32_t late = c.late == Late::ThreeTicks ? 3 : c.late == Late::EveryOtherTick ? (t & 1) : 0;
            if (t >= c.confirm_from)
                qvo_hc_prime_after(&h.hc, t - 1 - late);
            const int no_invent = psx_netplay_rb_lockstep_no_invent();
            if (t < 1180) {
                EXPECT_EQ(1, no_invent) << "no invention before the lockstep minimum, tick " << t;
            }
            if (g_rbh.media.lockstep_released)
                released = t;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.release_at, released);
        EXPECT_NE(std::string::npos, err.find(c.line)) << err;
        EXPECT_EQ(c.desync, int(g_rbh.fmv_unmatched_desync));
        EXPECT_EQ(c.cooldown, g_rbh.rewind_cooldown_until);
    }
}

TEST(RbMedia, AKeyframeThatFailsItsCheckAbortsTheFollowersEpisode)
{
    Host h;
    own_episode(8, 300, 304, KNET_RB_BASELINE);
    rb_media_kf_become();
    const uint8_t bad[8] = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, psx_netplay_rb_media_kf_on_ready(bad, sizeof bad));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, psx_netplay_rb_active());
    EXPECT_NE(std::string::npos,
              err.find("corvane: rb MEDIA-KF install reject load=300 bytes=8 — not a state of this game"));
    EXPECT_NE(std::string::npos, err.find("corvane: rb episode ABORT — MEDIA-KF install integrity reject"));
}

}  // namespace
