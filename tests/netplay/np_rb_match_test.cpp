// Rollback matches between two peers over the scripted link: a mispredicted remote input is
// corrected by an episode both peers run and commit, and a long match over loss and reordering with
// inputs that keep arriving late ends with equal machines on both sides.
#include <gtest/gtest.h>

#include <algorithm>

#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "tests/netplay/np_harness.h"

namespace {

using np_test::LinkScript;
using np_test::Match;
using np_test::Peer;

int mismatch(Match& m, Peer& p) { return m.at(p, [] { return qvo_hc_peek_mismatch(&g_np.hc, nullptr, nullptr, nullptr); }); }
uint32_t episodes(Match& m, Peer& p) { return m.at(p, [] { return psx_netplay_rb_episode_count(); }); }

// Seat 1 presses a button from tick 300 on; everything else stays still, so holding the last input
// predicts every tick but that one.
PsxNetPad one_change(int seat, uint32_t tick)
{
    PsxNetPad p{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    if (seat == 1 && tick >= 300)
        p.buttons = 0xFFBF;
    return p;
}

// Seat 1 taps a button for the one tick 300: holding the last input mispredicts that tick only.
PsxNetPad one_tap(int seat, uint32_t tick)
{
    PsxNetPad p{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    if (seat == 1 && tick == 300)
        p.buttons = 0xFFBF;
    return p;
}

TEST(RollbackMatch, OneMispredictGivesOneEpisodeThatBothPeersCommit)
{
    // A press held from tick 300 on, and a tap of tick 300 alone: after the tap the host's guesses
    // are right again, but the frames it played on them grew out of the missed one.
    for (const auto& pad : {one_change, one_tap}) {
        SCOPED_TRACE(pad == one_change ? "a held press" : "a tap");
        Match m(LinkScript{1, 0, 0, 41}, kNetModeRollback, 5);
        m.pad = pad;
        // The guest's datagrams are held back while it sends its inputs around tick 300, so the host
        // runs those ticks on a prediction.
        int64_t hold_from = -1;
        m.link.hook = [&](int from, std::vector<uint8_t>&) {
            if (from != 1)
                return true;
            if (hold_from < 0 && m.guest.toy.frames >= 300)
                hold_from = m.link.now;
            return hold_from < 0 || m.link.now >= hold_from + 120;
        };
        m.capture = true;
        m.start();
        ASSERT_TRUE(m.run_until(1000, 400000));
        EXPECT_EQ(1u, episodes(m, m.host)) << m.host.err.substr(0, 20000);
        EXPECT_EQ(1u, episodes(m, m.guest)) << m.guest.err.substr(0, 20000);
        const int64_t host_commit = m.at(m.host, [] { return g_rbh.last_commit_epoch; });
        EXPECT_EQ(host_commit, m.at(m.guest, [] { return g_rbh.last_commit_epoch; }));
        EXPECT_GE(host_commit, 0);
        for (Peer* p : {&m.host, &m.guest}) {
            EXPECT_EQ(0, mismatch(m, *p));
            EXPECT_EQ(0, m.at(*p, [] { return psx_netplay_rb_active(); }));
        }
        EXPECT_EQ(0, std::memcmp(m.host.toy.ram, m.guest.toy.ram, np_test::kToyRam));
        // The ticks the host ran on the prediction commit nothing until the wire has spoken: the
        // digests the peers compare never describe a game one of them played on a missed guess.
        for (Peer* p : {&m.host, &m.guest})
            EXPECT_EQ(std::string::npos, p->err.find("FIRST CORE DIVERGE")) << p->err.substr(0, 20000);
    }
}

TEST(RollbackMatch, TwentyThousandTicksOverLossAndReorderEndWithEqualMachines)
{
    constexpr uint32_t kMatchTicks = 20000;
    constexpr uint32_t kSettleTicks = 100;
    // Neither a lost frame commit nor the holdoff after a tip hold may keep the agreed snapshot back
    // beyond the input history, however far the jitter spreads the peers' ticks.
    struct Case {
        int jitter_ms;
        uint32_t seed;
    };
    for (const Case& c : {Case{10, 47}, Case{12, 47}, Case{12, 91}, Case{20, 47}, Case{20, 91}, Case{20, 5}}) {
        SCOPED_TRACE(testing::Message() << "jitter " << c.jitter_ms << " ms, seed " << c.seed);
        Match m(LinkScript{2, c.jitter_ms, 5, c.seed}, kNetModeRollback, 3);
        // Each seat's buttons change at random ticks, so late inputs are often mispredicted; after
        // the match they hold still, so the episode of a mispredict on the last ticks can end.
        m.pad = [](int seat, uint32_t tick) {
            const uint32_t h = (std::min(tick, kMatchTicks - 1) / 5 + uint32_t(seat) * 7919u) * 2654435761u;
            return PsxNetPad{uint16_t(0xFFFF ^ (1u << (h >> 28))), {0x80, 0x80, 0x80, 0x80}, 0, 1};
        };
        m.start();
        ASSERT_TRUE(m.run_until(kMatchTicks, 4000000));
        for (Peer* p : {&m.host, &m.guest})
            EXPECT_GT(episodes(m, *p), 0u);
        // Both sides settle before comparing: a few ticks of still input, then a few rounds with the
        // limit reached.
        ASSERT_TRUE(m.run_until(kMatchTicks + kSettleTicks, 400000));
        for (int r = 0; r < 2000; ++r)
            m.round();
        EXPECT_EQ(0, std::memcmp(m.host.toy.ram, m.guest.toy.ram, np_test::kToyRam));
        EXPECT_EQ(0, mismatch(m, m.host));
        EXPECT_EQ(0, mismatch(m, m.guest));
    }
}

// A BEGIN taken by a pump in the middle of a live frame can move the followed episode into its
// baseline phase before the frame ends: that frame is still live play, and its tick is over. When
// the initiator then gives the episode up before this side loaded its snapshot, play goes on from
// the next tick, and both machines stay the same.
TEST(RollbackMatch, ALiveFrameEndingInAFollowedEpisodesBaselineStillMovesTheTickOn)
{
    constexpr uint32_t kBeginAt = 200, kSettleAt = 400;
    Match m(LinkScript{1, 0, 0, 41}, kNetModeRollback, 5);
    m.capture = true;
    m.start();
    ASSERT_TRUE(m.run_until(kBeginAt, 400000));
    m.limit = kBeginAt + 1;
    bool ran = false;
    uint32_t tick = 0, after = 0;
    for (int r = 0; r < 4000 && !ran; ++r) {
        testing::internal::CaptureStderr();
        np_test::with_peer(m.guest, [&] {
            psx_netplay_pump();
            const PsxNetPad pad = m.pad(1, psx_netplay_sim_tick());
            psx_netplay_stage_local(&pad);
            if (!psx_netplay_poll_admit())
                return;
            tick = psx_netplay_sim_tick();
            m.guest.toy.run_frame();
            // The host's BEGIN, taken while the frame runs: the sealed rows are in, and the
            // episode waits for its snapshot.
            const uint32_t load = qvo_snap_ring_newest_tick(g_rbh.snaps);
            KNetRbEpisodeEvent e{8, load + 1, load, tick, 1, 0, 1, 0};
            knet_rb_begin_episode(g_rbh.rb, &e);
            knet_rb_seal_inputs(g_rbh.rb, load, tick);
            enter_awaiting_baseline();
            psx_netplay_finish_frame();
            after = psx_netplay_sim_tick();
            // The host gives the episode up; this side never loaded the snapshot.
            g_rbh.abort_from_peer = 1;
            abort_episode("peer abort epoch=8 class=1");
            g_rbh.abort_from_peer = 0;
            ran = true;
        });
        m.guest.err += testing::internal::GetCapturedStderr();
        if (!ran)
            m.round();
    }
    ASSERT_TRUE(ran);
    EXPECT_EQ(tick + 1, after) << m.guest.err.substr(0, 20000);
    ASSERT_TRUE(m.run_until(kSettleAt, 400000));
    for (int r = 0; r < 2000; ++r)
        m.round();
    EXPECT_EQ(0, std::memcmp(m.host.toy.ram, m.guest.toy.ram, np_test::kToyRam));
    for (Peer* p : {&m.host, &m.guest})
        EXPECT_EQ(std::string::npos, p->err.find("FIRST CORE DIVERGE")) << p->err.substr(0, 20000);
}

// The reconcile looks back 64 ticks from the live tick: a prediction there meets its real input,
// one older than that is left alone.
TEST(RollbackMatch, TheWireReconcileLooksBackSixtyFourTicks)
{
    struct Case {
        uint32_t live, inside, outside;
    };
    const Case cases[] = {{40, 0, 0}, {200, 136, 135}};
    for (const Case& c : cases) {
        Match m(LinkScript{1, 0, 0, 61}, kNetModeRollback, 5);
        m.pad = [](int, uint32_t) { return PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1}; };
        m.start();
        ASSERT_TRUE(m.run_until(c.live, 40000));
        const auto predicted_after = [&](uint32_t tick) {
            return m.at(m.host, [&] {
                QvoInputRow row{};
                qvo_ih_get(&g_np.history, 1, tick, &row);
                return int(row.predicted);
            });
        };
        m.at(m.host, [&] {
            EXPECT_EQ(c.live, knet_session_sim_tick(g_np.session));
            g_rbh.rewind_cooldown_until = UINT32_MAX;  // corrections only promote
            for (uint32_t t : {c.inside, c.outside}) {
                QvoInputRow row{t, 0xFFFE, 0, 1, 1, 0};
                qvo_ih_put(&g_np.history, 1, &row);
            }
            testing::internal::CaptureStderr();
            np_rollback_reconcile_wire();
            testing::internal::GetCapturedStderr();
            return 0;
        });
        EXPECT_EQ(0, predicted_after(c.inside)) << "live " << c.live;
        if (c.outside != c.inside) {
            EXPECT_EQ(1, predicted_after(c.outside)) << "live " << c.live;
        }
    }
}

}  // namespace
