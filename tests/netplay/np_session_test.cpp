// Two netplay sessions in one process, each with its own small machine, over a scripted link:
// lockstep over loss and reorder, the memory-card gate, synchronised savestates and the handling
// of a divergence.
#include <gtest/gtest.h>


#include "netplay/psx_netplay_internal.h"
#include "netplay/rollback/psx_netplay_rb_host.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/sched/qvo_sched.h"
#include "netplay/state/psx_netplay_sched.h"
#include "tests/netplay/np_harness.h"
#include "tests/support/log_lines.h"

namespace {

using np_test::LinkScript;
using np_test::Match;
using np_test::Peer;
using np_test::g_toy;

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

uint32_t resolved(Match& m, Peer& p) { return m.at(p, [] { return qvo_hc_resolved_through(&g_np.hc); }); }
int mismatch(Match& m, Peer& p) { return m.at(p, [] { return qvo_hc_peek_mismatch(&g_np.hc, nullptr, nullptr, nullptr); }); }

TEST(NetplaySession, TwoPeersStayInLockstepForTenThousandTicksOverLossAndReorder)
{
    Match m(LinkScript{1, 6, 5, 7});
    m.guest.toy.card[1][100] = 0xAB;  // the guest's card differs: the host's pair is sent first
    m.start();
    ASSERT_TRUE(m.run_until(10000, 600000));
    EXPECT_EQ(0, std::memcmp(m.host.toy.ram, m.guest.toy.ram, np_test::kToyRam));
    EXPECT_EQ(0, std::memcmp(m.host.toy.card, m.guest.toy.card, sizeof m.host.toy.card));
    EXPECT_EQ(0, mismatch(m, m.host));
    EXPECT_EQ(0, mismatch(m, m.guest));
    // The peer confirmed the digests to near the end: a lost commit holds the watermark only until
    // both windows have moved past it.
    EXPECT_GE(resolved(m, m.host), 10000u - 2 * kQvoHcWindow);
    EXPECT_GE(resolved(m, m.guest), 10000u - 2 * kQvoHcWindow);
}

// Rollback play: the first tick waits for both boots to agree, the admission scheduler lets every
// tick through whose remote input is in, the finished ticks are snapshotted, and the digests stay
// equal.
TEST(NetplaySession, RollbackPeersPassTheBootGateAndKeepEqualDigestsForAThousandTicks)
{
    Match m(LinkScript{1, 1, 0, 17}, kNetModeRollback, 5);
    m.capture = true;
    m.start();
    ASSERT_TRUE(m.run_until(1000, 200000));
    for (Peer* p : {&m.host, &m.guest}) {
        EXPECT_EQ(1u, count_of(p->err, "corvane: rb boot dig0 synced core=")) << p->err.substr(0, 4000);
        EXPECT_EQ(0, mismatch(m, *p));
        EXPECT_GE(resolved(m, *p), 1000u - 2 * kQvoHcWindow);
        EXPECT_GT(m.at(*p, [] { return psx_netplay_rb_snap_count(); }), 8u);
    }
    EXPECT_EQ(0, std::memcmp(m.host.toy.ram, m.guest.toy.ram, np_test::kToyRam));
    // Standing at the match's end, each peer sees every input its last ticks played confirmed and
    // hears the other confirm its digests of them, which is what a headless match waits for before
    // it ends at its last tick.
    for (int r = 0; r < 200; ++r)
        m.round();
    for (Peer* p : {&m.host, &m.guest}) {
        const uint32_t last = m.at(*p, [] { return psx_netplay_sim_tick(); }) - 1;
        EXPECT_GE(last, 999u);
        EXPECT_EQ(1, m.at(*p, [last] { return psx_netplay_inputs_confirmed_through(last); })) << last;
        EXPECT_EQ(1, m.at(*p, [last] { return psx_netplay_hash_confirm_through(last - 1); })) << last;
        EXPECT_EQ(0, m.at(*p, [last] { return psx_netplay_inputs_confirmed_through(last + 1); }));
    }
    // A frame a few ticks back that played a guess the wire contradicts still left the confirmed
    // state when its digest is the one the other peer committed for the tick; with any other digest
    // it did not.
    const uint32_t last = m.at(m.guest, [] { return psx_netplay_sim_tick(); }) - 1;
    const uint32_t guessed = last - 4;
    for (const uint32_t digest_change : {0u, 1u}) {
        const int confirmed = m.at(m.guest, [guessed, digest_change] {
            NpPlayedRows& p = g_np_files.played[guessed & (kNpDigestRing - 1)];
            QvoInputRow wire{};
            np_remote_wire_row(1 - g_np.local_slot, guessed, np_sched_wire_for_sim(guessed), &wire);
            p.confirmed = 0;
            p.rows[1 - g_np.local_slot].buttons = uint16_t(wire.buttons ^ 1);
            g_np_files.ring[guessed & (kNpDigestRing - 1)].core ^= digest_change;
            return psx_netplay_inputs_confirmed_through(guessed + 1);
        });
        EXPECT_EQ(digest_change == 0 ? 1 : 0, confirmed) << "digest changed by " << digest_change;
    }
}

TEST(NetplaySession, TwoPeersPlayOverLoopbackSockets)
{
    Match m;
    m.loopback = true;
    m.guest.toy.card[0][1] = 0x77;
    m.start();
    ASSERT_TRUE(m.run_until(600, 200000));
    EXPECT_EQ(0, std::memcmp(m.host.toy.ram, m.guest.toy.ram, np_test::kToyRam));
    EXPECT_EQ(0, std::memcmp(m.host.toy.card, m.guest.toy.card, sizeof m.host.toy.card));
    EXPECT_EQ(0, mismatch(m, m.guest));
    EXPECT_GE(resolved(m, m.host), 500u);
}

TEST(NetplaySession, NoFrameIsAdmittedBeforeTheMemoryCardsAgree)
{
    Match m(LinkScript{3, 2, 0, 3});
    m.guest.toy.card[0][7] = 1;
    m.start();
    bool saw_wait = false;
    for (int r = 0; r < 20000 && m.guest.toy.frames < 30; ++r) {
        const int host_sync = m.at(m.host, [] { return g_np.cards_in_sync; });
        const int guest_sync = m.at(m.guest, [] { return g_np.cards_in_sync; });
        if (!host_sync || !guest_sync) {
            saw_wait = true;
            EXPECT_EQ(0u, host_sync ? 0u : m.host.toy.frames);
            EXPECT_EQ(0u, guest_sync ? 0u : m.guest.toy.frames);
        }
        m.round();
    }
    EXPECT_TRUE(saw_wait);
    EXPECT_GE(m.guest.toy.frames, 30u);
    EXPECT_EQ(0, std::memcmp(m.host.toy.card, m.guest.toy.card, sizeof m.host.toy.card));
}

TEST(NetplaySession, StarvationLatchesOnlyAfterTheFirstSixtyTicksAndPlayResumesAfterIt)
{
    Match m(LinkScript{1, 0, 0, 29});
    bool drop = false;
    m.link.hook = [&](int from, std::vector<uint8_t>&) { return !(drop && from == 1); };
    auto latched = [&] { return m.at(m.host, [] { return g_np_files.starvation.latched; }); };
    m.start();
    ASSERT_TRUE(m.run_until(20, 20000));
    // An outage inside the first 60 ticks never latches.
    m.limit = UINT32_MAX;
    drop = true;
    for (int r = 0; r < 300; ++r) {
        m.round();
        EXPECT_EQ(0, latched());
    }
    drop = false;
    ASSERT_TRUE(m.run_until(100, 20000));
    m.limit = UINT32_MAX;
    drop = true;
    int latched_after = -1;
    for (int r = 0; r < 300 && latched_after < 0; ++r) {
        m.round();
        if (latched())
            latched_after = r;
    }
    EXPECT_GE(latched_after, 3);  // four refused polls in a row
    drop = false;
    ASSERT_TRUE(m.run_until(300, 40000));
    EXPECT_EQ(0, latched());
    EXPECT_EQ(0, std::memcmp(m.host.toy.ram, m.guest.toy.ram, np_test::kToyRam));
}

TEST(NetplaySession, AGuestRefusesACardBlobOfTheWrongSizeAndNeverStarts)
{
    Match m(LinkScript{1, 0, 0, 5});
    m.guest.toy.card[0][0] = 9;
    m.start();
    // The host sends a card pair one byte short instead of its own probe and pair.
    m.at(m.host, [] { return g_np.card_probe_sent = 1; });
    for (int r = 0; r < 2000 && !m.at(m.host, [] { return psx_netplay_is_running(); }); ++r)
        m.round();
    const std::vector<uint8_t> short_blob(262147, 1);
    ASSERT_EQ(0, m.at(m.host, [&] {
        g_np.sync_state = kSyncCardXfer;
        return knet_session_state_begin(g_np.session, kOpCards, 0, short_blob.data(), uint32_t(short_blob.size()));
    }));
    testing::internal::CaptureStdout();
    for (int r = 0; r < 5000; ++r)
        m.round();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("refused peer blob (262147 bytes, want 262148)"), std::string::npos) << out;
    EXPECT_EQ(0, m.at(m.guest, [] { return g_np.cards_in_sync; }));
    EXPECT_EQ(0u, m.guest.toy.frames);
    EXPECT_EQ(9, m.guest.toy.card[0][0]);
}

TEST(NetplaySession, TheFirstCapturePerTickIsWhatThePeerReceives)
{
    Match m(LinkScript{1, 0, 0, 9});
    m.start();
    // A second capture inside the tick, right after the first, carries a different button word.
    m.pad = [&](int seat, uint32_t tick) {
        PsxNetPad p = np_test::scripted_pad(seat, tick);
        if (seat == 0) {
            psx_netplay_stage_local(&p);
            p.buttons = 0x0000;
        }
        return p;
    };
    ASSERT_TRUE(m.run_until(300, 20000));
    uint16_t live = 0;
    EXPECT_EQ(1, m.at(m.host, [&] { return psx_netplay_live_pad_buttons(&live); }));
    EXPECT_EQ(0x0000, live);
    EXPECT_NE(0x0000, m.guest.toy.pads[0].buttons);
    EXPECT_EQ(m.host.toy.pads[0].buttons, m.guest.toy.pads[0].buttons);
    EXPECT_EQ(0, std::memcmp(m.host.toy.ram, m.guest.toy.ram, np_test::kToyRam));
}

TEST(NetplaySession, APersistingDivergenceStartsTheHostsRecoveryAndIsReportedOnce)
{
    Match m(LinkScript{1, 0, 0, 11}, kNetModeRollback, 5);
    m.pad = [](int, uint32_t) { return PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1}; };
    m.guest.toy.diverge_at = 510;
    m.capture = true;
    m.start();
    ASSERT_TRUE(m.run_until(640, 40000));
    EXPECT_EQ(1u, count_of(m.host.err, "corvane: rb FIRST CORE DIVERGE sim=510 ")) << m.host.err;
    EXPECT_EQ(1u, count_of(m.guest.err, "corvane: rb FIRST CORE DIVERGE sim=510 ")) << m.guest.err;
    EXPECT_EQ(0u, count_of(m.guest.err, "hc-fork recovery begin"));
    // The host tries when the mismatch has persisted 16 ticks, then every 32 ticks; a realignment
    // of a failed episode moves play back before the fork, and the watch starts again.
    std::vector<int> persisted;
    for (std::string_view line : corvane_test::lines_with(m.host.err, "hc-fork recovery begin t=")) {
        uint32_t tick = 0, ticks = 0;
        ASSERT_TRUE(corvane_test::number_after(line, "begin t=", &tick) &&
                    corvane_test::number_after(line, " (persisted ", &ticks))
            << line;
        EXPECT_EQ(510u, tick);
        persisted.push_back(int(ticks));
    }
    ASSERT_GE(persisted.size(), 2u) << m.host.err;
    EXPECT_EQ(16, persisted[0]);
    for (int p : persisted)
        EXPECT_EQ(0, (p - 16) % 32) << p;
    // The divergence never goes away: the escalation ends with the fork accepted and play goes on.
    EXPECT_NE(std::string::npos, m.host.err.find("corvane: rb platform fork accepted through=")) << m.host.err;
}

// The host's recovery for a persisting mismatch waits for quiet play and counts from where play is:
// a realignment that moved the sim tick back before the first sighting starts the count afresh
// instead of wrapping into an immediate attempt.
TEST(NetplaySession, TheHostsForkRecoveryCountsFromWherePlayIsAndWaitsForQuietPlay)
{
    struct Case {
        const char* what;
        int32_t first_seen_from_now;
        int32_t last_attempt_from_now;  // 0: no attempt yet
        bool cooldown, fork_cap, begins;
    };
    const Case cases[] = {
        {"persisted 16 ticks", -16, 0, false, false, true},
        {"persisted 15 ticks", -15, 0, false, false, false},
        {"first seen after a realignment moved play back", 40, 0, false, false, false},
        {"rewinds suppressed", -16, 0, true, false, false},
        {"backed off 40 ticks", -100, -40, false, false, true},
        {"backed off 40 ticks with the fork cap", -100, -40, false, true, false},
        {"last attempt after a realignment moved play back", -100, 30, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Match m(LinkScript{1, 0, 0, 11}, kNetModeRollback, 5);
        m.pad = [](int, uint32_t) { return PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1}; };
        m.start();
        ASSERT_TRUE(m.run_until(200, 40000));
        const std::string err = m.at(m.host, [&] {
            const uint32_t now = knet_session_sim_tick(g_np.session);
            const uint32_t tick = qvo_hc_resolved_through(&g_np.hc) + 1;
            qvo_hc_note_local(&g_np.hc, tick, 1);
            qvo_hc_note_peer(&g_np.hc, tick, 2);
            NpFork& f = g_np_files.fork;
            f.watched_tick = tick;
            f.first_seen = now + uint32_t(c.first_seen_from_now);
            f.attempted = c.last_attempt_from_now != 0;
            f.last_attempt = now + uint32_t(c.last_attempt_from_now);
            if (c.cooldown)
                g_rbh.rewind_cooldown_until = UINT32_MAX;
            if (c.fork_cap)
                g_rbh.bl_fork_cap = 1;
            testing::internal::CaptureStderr();
            np_check_core_diverge();
            std::string out = testing::internal::GetCapturedStderr();
            if (c.first_seen_from_now > 0) {
                EXPECT_EQ(now, f.first_seen);
            }
            return out;
        });
        EXPECT_EQ(c.begins ? 1u : 0u, count_of(err, "hc-fork recovery begin")) << err;
    }
}

// The host saves at the next tick both can reach; files that already agree are not sent.
TEST(NetplaySession, SynchronisedSaveSkipsTheTransferOfIdenticalFilesAndSendsDifferentOnes)
{
    struct Case {
        uint8_t guest_salt;
        const char* host_line;
    };
    for (const Case& c : {Case{0, "hashes match, skip transfer"}, Case{1, "transferring"}}) {
        Match m(LinkScript{2, 2, 0, 13});
        m.guest.toy.save_salt = c.guest_salt;
        m.start();
        ASSERT_TRUE(m.run_until(100, 40000));
        testing::internal::CaptureStdout();
        const uint32_t now = m.at(m.host, [] { return psx_netplay_sim_tick(); });
        EXPECT_EQ(1, m.at(m.host, [] { return psx_netplay_request_save(3); }));
        EXPECT_EQ(now + 2 + 2, m.at(m.host, [] { return g_np.sync_target; }));
        for (int r = 0; r < 20000 && (m.at(m.host, [] { return g_np.sync_state; }) != kSyncIdle ||
                                      m.at(m.guest, [] { return g_np.sync_state; }) != kSyncIdle);
             ++r)
            m.round();
        const bool ran_on = m.run_until(m.host.toy.frames + 20, 20000);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ran_on) << out;
        EXPECT_NE(out.find(std::string("corvane: netplay save slot=3 — ") + c.host_line), std::string::npos) << out;
        ASSERT_EQ(1u, m.host.toy.slots.count(3));
        ASSERT_EQ(1u, m.guest.toy.slots.count(3));
        EXPECT_EQ(m.host.toy.slots[3], m.guest.toy.slots[3]);
    }
}

TEST(NetplaySession, SynchronisedLoadPutsBothPeersInTheSameStateAndResumesLockstep)
{
    Match m(LinkScript{2, 2, 0, 17});
    m.guest.toy.save_salt = 1;
    m.start();
    ASSERT_TRUE(m.run_until(80, 40000));
    m.host.toy.slots[5] = m.host.toy.serialize();  // a state only the host has
    m.host.toy.ram[0] ^= 0xFF;
    np_test::with_peer(m.host, [] {});  // the host's RAM now differs from the state it will load
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, m.at(m.host, [] { return psx_netplay_request_load(5); }));
    const uint32_t before = m.host.toy.frames;
    m.run_until(before + 200, 40000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvane: netplay load slot=5 — transferring"), std::string::npos) << out;
    EXPECT_NE(out.find("peer ready, resuming lockstep"), std::string::npos) << out;
    EXPECT_EQ(0, std::memcmp(m.host.toy.ram, m.guest.toy.ram, np_test::kToyRam));
    EXPECT_EQ(0, mismatch(m, m.host));
    EXPECT_GE(m.guest.toy.frames, before + 200);
}

// In rollback play a save both peers hold, and a synchronised load, lift the desync hold an unmatched
// movie end put on invention; the load also starts the wire reconcile afresh.
TEST(NetplaySession, ARollbackSaveOrLoadLiftsTheMoviesDesyncHoldOnBothPeers)
{
    Match m(LinkScript{2, 2, 0, 17}, kNetModeRollback, 5);
    m.capture = true;
    m.start();
    ASSERT_TRUE(m.run_until(100, 40000));
    const auto arm_hold = [&] {
        for (Peer* p : {&m.host, &m.guest})
            m.at(*p, [] {
                g_rbh.fmv_unmatched_desync = 1;
                g_rbh.media.desync_arm_sim = psx_netplay_sim_tick();
                g_np_files.reconcile.rewind_requests = 7;
                return 0;
            });
    };
    const auto settle = [&] {
        for (int r = 0; r < 20000 && (m.at(m.host, [] { return g_np.sync_state; }) != kSyncIdle ||
                                      m.at(m.guest, [] { return g_np.sync_state; }) != kSyncIdle);
             ++r)
            m.round();
        m.run_until(m.host.toy.frames + 20, 20000);
    };
    struct Step {
        int (*request)(int slot);
        const char* reason;
        bool reconcile_reset;  // the reconcile's count (7 before; it only grows in play) started afresh
    };
    const Step steps[] = {{psx_netplay_request_save, "netplay save complete", false},
                          {psx_netplay_request_load, "netplay load sync", true}};
    std::string out;
    for (const Step& step : steps) {
        arm_hold();
        for (Peer* p : {&m.host, &m.guest})
            p->err.clear();
        testing::internal::CaptureStdout();
        const int taken = m.at(m.host, [&] { return step.request(3); });
        settle();
        out += testing::internal::GetCapturedStdout();
        EXPECT_EQ(1, taken) << step.reason;
        for (Peer* p : {&m.host, &m.guest}) {
            EXPECT_EQ(0, m.at(*p, [] { return psx_netplay_rb_fmv_desync_hold(); })) << step.reason << p->err;
            EXPECT_NE(std::string::npos,
                      p->err.find(std::string("corvane: rb FMV DESYNC invent-hold cleared (") + step.reason + ")"))
                << p->err;
            EXPECT_EQ(step.reconcile_reset, m.at(*p, [] { return g_np_files.reconcile.rewind_requests < 7; }))
                << step.reason;
        }
    }
    EXPECT_NE(std::string::npos, out.find("corvane: netplay save slot=3 — ")) << out;
    EXPECT_NE(std::string::npos, out.find("peer ready, resuming lockstep")) << out;
    EXPECT_EQ(m.host.toy.slots[3], m.guest.toy.slots[3]);
}

// One peer's frame loop alone, inside with_peer, for at most `passes` passes or until it has run
// `frames` more frames; the other peer sends nothing meanwhile.
void solo_frames(uint32_t frames, uint32_t passes)
{
    const uint32_t until = g_toy->frames + frames;
    for (uint32_t pass = 0; pass < passes && g_toy->frames < until; ++pass) {
        psx_netplay_pump();
        if (psx_netplay_needs_local_sample()) {
            const PsxNetPad pad = np_test::scripted_pad(psx_netplay_local_slot(), psx_netplay_sim_tick());
            psx_netplay_stage_local(&pad);
        }
        if (psx_netplay_poll_admit()) {
            g_toy->run_frame();
            psx_netplay_finish_frame();
        }
        ++*g_toy->clock;
    }
}

// While a synchronised load is applied in rollback mode, frames are admitted without the
// scheduler: with the peer silent, ordinary rollback admission soon waits for it, the load barrier
// predicts its input and admits every frame, and clears its stall tag.
TEST(NetplaySession, ARollbackLoadBarrierPredictsTheSilentPeerWhereTheSchedulerWaits)
{
    struct Case {
        int32_t sync_state;
        bool keeps_running;
    };
    const Case cases[] = {{kSyncIdle, false}, {kSyncLoadApplying, true}};
    constexpr uint32_t kAhead = 40;
    for (const Case& c : cases) {
        Match m(LinkScript{1, 1, 0, 17}, kNetModeRollback, 5);
        m.start();
        ASSERT_TRUE(m.run_until(80, 40000));
        const uint32_t start = m.guest.toy.frames;
        const std::string tag = m.at(m.guest, [&] {
            if (c.sync_state == kSyncLoadApplying)
                g_toy->pending_load = 0;  // the load the savestate service has not reached yet
            g_np.sync_state = c.sync_state;
            solo_frames(kAhead, kAhead * 20);
            g_toy->pending_load = -1;
            g_np.sync_state = kSyncIdle;
            return std::string(qvo_sched_admit_stall_tag());
        });
        EXPECT_EQ(c.keeps_running, m.guest.toy.frames == start + kAhead) << c.sync_state << " ran "
                                                                          << m.guest.toy.frames - start;
        if (c.keeps_running)
            EXPECT_EQ("", tag);
        else
            EXPECT_NE("", tag);
    }
}

// A peer that runs ahead of a silent one freezes at the prediction cap; the silence that follows is
// the other peer's lag, not its loss, so only a BYE ends the match then, as during the boot's waits.
// Any other wait past the first ticks gives the peer 1.5 s.
TEST(NetplaySession, APeerFrozenAtThePredictionCapOrAtBootWaitsWithoutALivenessTimeout)
{
    Match m(LinkScript{1, 1, 0, 17}, kNetModeRollback, 5);
    m.start();
    ASSERT_TRUE(m.run_until(80, 40000));
    const auto frozen = m.at(m.guest, [] {
        solo_frames(40, 800);
        return std::pair{std::string(np_sched_admit_stall_tag()), psx_netplay_running_liveness_timeout_ms()};
    });
    EXPECT_EQ("pcap_freeze", frozen.first);
    EXPECT_EQ(0u, frozen.second);
    struct Case {
        const char* tag;
        uint32_t timeout_ms;
    };
    const Case cases[] = {{"boot_tip_wait", 0}, {"boot_dig0_wait", 0}, {"pcap_freeze", 0}, {"prepare_tip", 1500},
                          {"", 1500}};
    for (const Case& c : cases)
        EXPECT_EQ(c.timeout_ms, m.at(m.host, [&] {
            np_sched_set_admit_stall(c.tag);
            return psx_netplay_running_liveness_timeout_ms();
        })) << c.tag;
}

// What admission waits for, as the frame loop's wait line shows it: the scheduler's stall tag while
// it holds a tick, and the coordinator's phase while an episode runs.
TEST(NetplaySession, TheAdmissionWaitNamesTheSchedulersStallAndTheEpisodesPhase)
{
    Match m(LinkScript{1, 1, 0, 17}, kNetModeRollback, 5);
    m.start();
    ASSERT_TRUE(m.run_until(80, 40000));
    const auto wait_text = [](Peer& p, Match& match) {
        return match.at(p, [] {
            char text[64] = "";
            uint32_t sim = 0;
            int lead = 0;
            psx_netplay_admit_wait_info(text, sizeof text, &sim, &lead);
            return std::string(text);
        });
    };
    m.at(m.guest, [] {
        solo_frames(40, 800);
        return 0;
    });
    EXPECT_EQ("pcap_freeze", wait_text(m.guest, m));
    struct Case {
        uint32_t phase;
        const char* text;
    };
    const Case cases[] = {{KNET_RB_SEAL, "rb_seal"},        {KNET_RB_BASELINE, "rb_baseline"},
                          {KNET_RB_REPLAY, "rb_replay"},    {KNET_RB_VERIFY, "rb_verify"},
                          {KNET_RB_TIP_HOLD, "rb_phase_5"}, {KNET_RB_COMMIT, "rb_commit"},
                          {KNET_RB_ABORT, "rb_abort"},      {9, "rb_phase_9"}};
    for (const Case& c : cases) {
        m.at(m.host, [&] {
            knet_rb_set_phase(g_rbh.rb, c.phase);
            return 0;
        });
        EXPECT_EQ(c.text, wait_text(m.host, m)) << c.phase;
    }
    m.at(m.host, [] {
        knet_rb_set_phase(g_rbh.rb, KNET_RB_LIVE);
        np_sched_clear_admit_stall();
        return 0;
    });
    EXPECT_EQ("ok", wait_text(m.host, m));
}

// While an episode runs (and does not hold the tip), its ticks are admitted by the rollback host even
// when the frame loop already admitted the frame: a sealing episode admits nothing.
TEST(NetplaySession, AnEpisodeDecidesTheAdmissionBeforeAnEarlierAdmissionCounts)
{
    Match m(LinkScript{1, 1, 0, 17}, kNetModeRollback, 5);
    m.start();
    ASSERT_TRUE(m.run_until(80, 40000));
    const auto admit = [&](uint32_t phase) {
        return m.at(m.host, [&] {
            knet_rb_set_phase(g_rbh.rb, phase);
            g_np.admitted = 1;
            const int admitted = psx_netplay_poll_admit();
            const int flag = g_np.admitted;
            knet_rb_set_phase(g_rbh.rb, KNET_RB_LIVE);
            return std::pair{admitted, flag};
        });
    };
    EXPECT_EQ(std::pair(0, 0), admit(KNET_RB_SEAL));
    EXPECT_EQ(std::pair(1, 1), admit(KNET_RB_LIVE));
}

// The catch-up budget of a peer behind the other: frames it may run back to back, none while the
// rollback host holds after a movie (an FMV desync hold, a sticky post-movie heal).
TEST(NetplaySession, TheCatchUpBudgetIsZeroWhileTheHostHoldsAfterAMovie)
{
    setenv("PSX_NET_CATCHUP_CAP", "8", 1);
    struct Case {
        const char* name;
        bool desync_hold, heal_sticky;
        bool budget;
    };
    const Case cases[] = {
        {"behind", false, false, true}, {"desync hold", true, false, false}, {"sticky heal", false, true, false}};
    for (const Case& c : cases) {
        Match m(LinkScript{1, 1, 0, 17}, kNetModeRollback, 5);
        m.start();
        ASSERT_TRUE(m.run_until(80, 40000));
        m.at(m.host, [] {
            solo_frames(4, 400);
            return 0;
        });
        m.at(m.guest, [] {
            psx_netplay_pump();
            return 0;
        });
        const int budget = m.at(m.guest, [&] {
            const uint32_t live = psx_netplay_sim_tick();
            if (c.desync_hold) {
                g_rbh.fmv_unmatched_desync = 1;
                g_rbh.media.desync_arm_sim = live;
            }
            if (c.heal_sticky)
                g_rbh.media.heal_sticky_until = live + 100;
            return psx_netplay_catchup_budget();
        });
        EXPECT_EQ(c.budget, budget > 0) << c.name << " " << budget;
    }
    unsetenv("PSX_NET_CATCHUP_CAP");
}

// A load travels only when the guest cannot use its own copy: a different file, or an identical one
// its compatibility check refuses (then it is applied from memory).
TEST(NetplaySession, SynchronisedLoadSendsTheFileOnlyWhenTheGuestCannotUseItsOwn)
{
    struct Case {
        bool same_file;
        bool guest_unloadable;
        bool transferred;
    };
    for (const Case& c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true}}) {
        Match m(LinkScript{1, 1, 0, 31});
        m.start();
        ASSERT_TRUE(m.run_until(70, 40000));
        m.host.toy.slots[4] = m.host.toy.serialize();
        m.guest.toy.slots[4] = m.host.toy.slots[4];
        if (!c.same_file)
            m.guest.toy.slots[4][20] ^= 1;
        m.guest.toy.slots_unloadable = c.guest_unloadable;
        testing::internal::CaptureStdout();
        m.at(m.host, [] { return psx_netplay_request_load(4); });
        const bool resumed = m.run_until(200, 40000);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(resumed) << out;
        EXPECT_EQ(c.transferred, out.find("— transferring") != std::string::npos) << out;
        EXPECT_EQ(!c.transferred, out.find("guest load slot=4 — hashes match, applying") != std::string::npos) << out;
        EXPECT_EQ(0, std::memcmp(m.host.toy.ram, m.guest.toy.ram, np_test::kToyRam)) << out;
    }
}

TEST(NetplaySession, AGuestRefusesAPeerStateThatDoesNotFitItsMachineAndLoadsNothing)
{
    Match m(LinkScript{1, 0, 0, 19});
    m.guest.toy.refuse_peer_states = true;
    m.start();
    ASSERT_TRUE(m.run_until(60, 40000));
    m.host.toy.slots[2] = m.host.toy.serialize();
    m.host.toy.slots[2][10] ^= 1;
    const std::vector<uint8_t> guest_ram(m.guest.toy.ram, m.guest.toy.ram + np_test::kToyRam);
    testing::internal::CaptureStdout();
    m.at(m.host, [] { return psx_netplay_request_load(2); });
    int failed = 0;
    for (int r = 0; r < 20000 && !failed; ++r) {
        m.round();
        failed = m.at(m.guest, [] { return psx_netplay_consume_load_apply_failed(); });
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, failed);
    EXPECT_NE(out.find("corvane: netplay guest load slot=2 — refused peer state (not a state of this game)"),
              std::string::npos)
        << out;
    EXPECT_EQ(0u, m.guest.toy.slots.count(2));
    EXPECT_TRUE(m.guest.toy.pending_blob.empty());
}

// Requests forged in the host's name while the host plays on: a load probe for a state the guest
// does not hold (the guest answers with a miss and would wait for a transfer that never comes), a
// card probe likewise, and a save request for a tick far from the match. The guest plays on and is
// left in no synchronisation.
TEST(NetplaySession, ForgedStateRequestsLeaveTheGuestPlaying)
{
    struct Forged {
        uint8_t op;
        uint32_t size;
        uint32_t value;
        const char* guest_line;
    };
    const Forged cases[] = {{kOpLoad, 4096, 0x12345678, "no transfer follows the probe; playing on"},
                            {kOpCards, 262148, 0x0BADF00D, ""},
                            {kOpSave, 0, 0x7FFF0000, "ignored a request for target sim=2147418112"}};
    for (const Forged& f : cases) {
        SCOPED_TRACE(int(f.op));
        Match m(LinkScript{2, 2, 0, 29});
        m.start();
        ASSERT_TRUE(m.run_until(100, 40000));
        testing::internal::CaptureStdout();
        m.at(m.host, [&] {
            KNetSession* s = g_np.session;
            uint8_t buf[KNET_MAX_DATAGRAM];
            return knet_session_send_raw(s, buf,
                                         knet_proto_encode_state_probe(buf, sizeof buf, s->config.magic,
                                                                       s->config.session_id, 0, f.op, 2, f.size,
                                                                       f.value));
        });
        const bool ran_on = m.run_until(300, 40000);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ran_on) << out;
        EXPECT_EQ(kSyncIdle, m.at(m.guest, [] { return g_np.sync_state; })) << out;
        EXPECT_EQ(0, m.at(m.guest, [] { return knet_session_state_probe_open(g_np.session); }));
        EXPECT_NE(out.find(f.guest_line), std::string::npos) << out;
        EXPECT_EQ(0, mismatch(m, m.host));
    }
}

TEST(NetplaySession, OnlyTheHostStartsASavestateAndOnlyWhileRunning)
{
    Match m(LinkScript{1, 0, 0, 23});
    EXPECT_EQ(0, psx_netplay_request_save(1));
    EXPECT_EQ(0, psx_netplay_request_load(1));
    m.start();
    ASSERT_TRUE(m.run_until(10, 20000));
    EXPECT_EQ(1, m.at(m.guest, [] { return psx_netplay_request_save(1); }));
    EXPECT_EQ(kSyncIdle, m.at(m.guest, [] { return g_np.sync_state; }));
    EXPECT_EQ(1, m.at(m.host, [] { return psx_netplay_request_save(1); }));
    // A second request while the first is under way is ignored.
    const uint32_t target = m.at(m.host, [] { return g_np.sync_target; });
    m.round();
    m.round();
    EXPECT_EQ(1, m.at(m.host, [] { return psx_netplay_request_save(4); }));
    EXPECT_EQ(1, m.at(m.host, [] { return g_np.sync_slot; }));
    EXPECT_EQ(target, m.at(m.host, [] { return g_np.sync_target; }));
}

}  // namespace
