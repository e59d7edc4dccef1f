// The rollback coordinator and the remote-input correction rules: configuration clamps, sealing and
// extension, peer rows and authority, the phases, and the replacement decision table.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "netplay/knet/knet_input_contract.h"
#include "netplay/knet/knet_rb.h"

namespace {

// The host's input store: rows by (seat, tick); seat 1's rows are confirmed unless listed as
// predicted.
struct Rows {
    std::map<std::pair<int, uint32_t>, QvoInputRow> held;
    int calls = 0;
};

bool get_row(void* user, int seat, uint32_t tick, QvoInputRow* out)
{
    auto* r = static_cast<Rows*>(user);
    ++r->calls;
    auto it = r->held.find({seat, tick});
    if (it == r->held.end())
        return false;
    *out = it->second;
    return true;
}
int load_state(void*, uint32_t) { return 0; }
int advance(void*) { return 0; }

QvoInputRow row(uint32_t tick, uint16_t buttons, uint8_t predicted = 0)
{
    // The fifth field is 1 here and 0 in a value-initialised row, which a later test passes in as
    // a row without data.
    return QvoInputRow{tick, buttons, 0, predicted, 1, 0};
}

// Owns one coordinator for one test. The callbacks are given the address of rows, so an instance
// must stay where it was built and not be copied; the destructor releases rb while rows still
// exists.
struct Coordinator {
    Rows rows;
    KNetRb* rb = nullptr;
    explicit Coordinator(KNetRbConfig c = {})
    {
        KNetRbHostCallbacks cb{};
        cb.user = &rows;
        cb.load_state = load_state;
        cb.advance_sim = advance;
        cb.get_input_row = get_row;
        rb = knet_rb_create(&c, &cb);
    }
    ~Coordinator() { knet_rb_destroy(rb); }
    void begin(uint32_t epoch, uint32_t load, uint32_t target)
    {
        // The replay starts one tick after the loaded state: loading 99 makes 100 the first tick
        // to seal.
        KNetRbEpisodeEvent e{epoch, load + 1, load, target, 1, 1, 0, 0};
        knet_rb_begin_episode(rb, &e);
    }
};

TEST(RbCoordinator, ConfigurationDefaultsAndClamps)
{
    struct Case {
        KNetRbConfig in;
        bool created;
        uint32_t window, players, runway;
        int32_t slack;
        uint32_t light;
    };
    // A zero window gives 128, and 200 is cut to 128. Players fall back to 2 and stop at 8, the
    // runway stops at 32, and the light depth defaults to 16 and stops at 32. A slack of 0 becomes
    // 2 once there is a runway, -1 asks for none, and both 9 and -5 end at 8. The local slot must
    // be below the player count, so slot 2 of 2 players creates nothing.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0}, true, 128, 2, 0, 0, 16},
        {{0, 0, 200, 9, 24, 0, 40}, true, 128, 8, 24, 2, 32},
        {{0, 0, 64, 2, 40, -1, 0}, true, 64, 2, 32, 0, 16},
        {{0, 0, 0, 2, 0, 9, 0}, true, 128, 2, 0, 8, 16},
        {{0, 0, 0, 2, 0, -5, 0}, true, 128, 2, 0, 8, 16},
        {{0, 0, 0, 2, 0, 3, 0}, true, 128, 2, 0, 3, 16},
        {{2, 0, 0, 2, 0, 0, 0}, false, 0, 0, 0, 0, 0},
        {{1, 0, 0, 0, 0, 0, 0}, true, 128, 2, 0, 0, 16},
    };
    for (const Case& c : cases) {
        Coordinator k(c.in);
        ASSERT_EQ(c.created, k.rb != nullptr) << c.in.local_slot;
        if (!k.rb)
            continue;
        EXPECT_EQ(c.window, knet_rb_get_seal_window(k.rb));
        EXPECT_EQ(c.players, knet_rb_get_players(k.rb));
        EXPECT_EQ(c.runway, knet_rb_get_tip_runway(k.rb));
        EXPECT_EQ(c.slack, knet_rb_get_tip_seal_slack(k.rb));
        EXPECT_EQ(c.light, knet_rb_get_light_tip_max_depth(k.rb));
        EXPECT_EQ(-1, knet_rb_get_corrected_slot(k.rb));
    }
    KNetRbConfig zero{};
    KNetRbHostCallbacks missing{};
    missing.load_state = load_state;
    missing.advance_sim = advance;
    // The zeroed configuration is valid, as the table shows, so the missing input-row callback is
    // what stops the creation.
    EXPECT_EQ(nullptr, knet_rb_create(&zero, &missing));
    // Nothing to ask: the answers of an absent coordinator.
    EXPECT_EQ(-1, knet_rb_get_corrected_slot(nullptr));
    EXPECT_EQ(16u, knet_rb_get_light_tip_max_depth(nullptr));
    EXPECT_EQ(7u, knet_rb_suggest_target(nullptr, 7, 3));
}

TEST(RbCoordinator, SealingTakesTheWindowAndOnlyConfirmedPeerRowsAreAuthoritative)
{
    Coordinator k;
    for (uint32_t t = 10; t <= 200; ++t) {
        k.rows.held[{0, t}] = row(t, 0xFFF0, 1);  // the local seat's rows count even when predicted
        k.rows.held[{1, t}] = row(t, 0xFF0F, t == 12 ? 1 : 0);
    }
    k.begin(8, 9, 12);
    // An end before the start seals nothing and returns the start.
    EXPECT_EQ(10u, knet_rb_seal_inputs(k.rb, 10, 9));
    EXPECT_FALSE(knet_rb_inputs_sealed(k.rb));
    // 191 ticks are asked for and 128 granted: 10 to 137, whose last tick is returned. The host
    // has rows up to 200, so the limit is the window and not missing input.
    EXPECT_EQ(137u, knet_rb_seal_inputs(k.rb, 10, 200));
    EXPECT_EQ(128u, knet_rb_get_seal_span(k.rb));
    EXPECT_TRUE(knet_rb_seat_row_authoritative(k.rb, 0, 12));
    EXPECT_TRUE(knet_rb_seat_row_authoritative(k.rb, 1, 11));
    EXPECT_FALSE(knet_rb_seat_row_authoritative(k.rb, 1, 12));
    EXPECT_FALSE(knet_rb_seat_row_authoritative(k.rb, 1, 138));
    QvoInputRow out{};
    EXPECT_FALSE(knet_rb_get_sealed_frame(k.rb, 1, 12, &out));  // the predicted row was not taken
    ASSERT_TRUE(knet_rb_get_sealed_frame(k.rb, 1, 11, &out));
    EXPECT_EQ(0xFF0F, out.buttons);
    EXPECT_FALSE(knet_rb_peer_seal_rows_complete(k.rb, 1));
    // The larger proposal wins: 9 over 7 here, 7 over 3 for the absent coordinator.
    EXPECT_EQ(9u, knet_rb_suggest_target(k.rb, 7, 9));
}

TEST(RbCoordinator, ExtensionIsLimitedToTheTrackedRows)
{
    struct Case {
        uint32_t window, to;
        bool ok;
        uint32_t span;
    };
    // The seal starts at 100 with 20 ticks. Extending to 163 gives 64, the most allowed even with
    // a window of 128; a window of 32 stops at 131. A refused extension changes neither span nor
    // phase. A target already covered, 110, succeeds without shortening the span.
    for (const Case& c : {Case{128, 163, true, 64}, Case{128, 164, false, 20}, Case{32, 131, true, 32},
                          Case{32, 132, false, 20}, Case{128, 110, true, 20}}) {
        Coordinator k(KNetRbConfig{0, 0, c.window, 2, 0, 0, 0});
        k.begin(8, 99, 119);
        knet_rb_seal_inputs(k.rb, 100, 119);
        knet_rb_set_phase(k.rb, KNET_RB_VERIFY);
        EXPECT_EQ(c.ok, knet_rb_extend_target(k.rb, c.to)) << c.to;
        EXPECT_EQ(c.span, knet_rb_get_seal_span(k.rb)) << c.to;
        // A successful extension returns a verify to the replay.
        EXPECT_EQ(c.ok ? KNET_RB_REPLAY : KNET_RB_VERIFY, knet_rb_get_phase(k.rb)) << c.to;
    }
    Coordinator live;
    knet_rb_seal_inputs(live.rb, 100, 119);
    EXPECT_FALSE(knet_rb_extend_target(live.rb, 120));  // only an episode's seal extends
}

TEST(RbCoordinator, PeerRowsOfTheWrongEpisodeAreRefusedAndNeverOverwriteConfirmedRows)
{
    Coordinator k;
    // Only tick 101 is confirmed by the host; the other three are predicted and may be replaced by
    // the peer.
    for (uint32_t t = 100; t < 104; ++t)
        k.rows.held[{1, t}] = row(t, 0x1111, t == 101 ? 0 : 1);
    k.begin(16, 99, 103);
    knet_rb_seal_inputs(k.rb, 100, 103);
    // The rows carry tick 0 because their position decides: the first lands on the base, 100, and
    // takes that tick.
    QvoInputRow in[4] = {row(0, 0x2222), row(0, 0x3333, 1), row(0, 0x4444), QvoInputRow{}};
    EXPECT_FALSE(knet_rb_apply_peer_seal_rows(k.rb, 24, 100, 103, 1, 0, in, 4));  // stale epoch
    EXPECT_FALSE(knet_rb_apply_peer_seal_rows(k.rb, 16, 101, 103, 1, 0, in, 4));  // another base
    EXPECT_FALSE(knet_rb_apply_peer_seal_rows(k.rb, 16, 100, 102, 1, 0, in, 4));  // a lower target
    EXPECT_FALSE(knet_rb_peer_seal_rows_complete(k.rb, 1));
    ASSERT_TRUE(knet_rb_apply_peer_seal_rows(k.rb, 16, 100, 103, 1, 0, in, 4));
    QvoInputRow out{};
    knet_rb_get_sealed_frame(k.rb, 1, 100, &out);
    EXPECT_EQ(0x2222, out.buttons);
    EXPECT_EQ(100u, out.tick);
    knet_rb_get_sealed_frame(k.rb, 1, 101, &out);
    EXPECT_EQ(0x1111, out.buttons);  // the predicted peer row left the confirmed row alone
    EXPECT_TRUE(knet_rb_seat_row_authoritative(k.rb, 1, 101));
    // Row 103 came without data: the seal is not complete until it does.
    EXPECT_FALSE(knet_rb_all_peer_seal_rows_complete(k.rb));
    QvoInputRow last = row(0, 0x5555);
    // The offset 3 counts from the base, so this single row fills tick 103; a seal may arrive in
    // several parts.
    ASSERT_TRUE(knet_rb_apply_peer_seal_rows(k.rb, 16, 100, 103, 1, 3, &last, 1));
    EXPECT_TRUE(knet_rb_all_peer_seal_rows_complete(k.rb));
    QvoInputRow chunk[24];
    uint32_t n = 0;
    // From offset 2 only ticks 102 and 103 remain, so n is 2 although 24 were allowed.
    ASSERT_TRUE(knet_rb_export_seal_rows_chunk(k.rb, 1, 2, 24, chunk, &n));
    EXPECT_EQ(2u, n);
    EXPECT_EQ(0x5555, chunk[1].buttons);
}

TEST(RbCoordinator, LightTipsAndTheResolvedTickAcrossResets)
{
    struct Case {
        uint32_t resolved, load, target;
        bool light;
    };
    // With no resolved tick, a replay counts as light up to a depth of 2 ticks. With one, the load
    // must not lie before it and the depth may reach the limit, 16 by default: 100 to 110 passes,
    // 100 to 125 does not, and a load of 100 fails when 101 is resolved.
    for (const Case& c : {Case{0, 100, 102, true}, Case{0, 100, 103, false}, Case{100, 100, 110, true},
                          Case{101, 100, 110, false}, Case{100, 100, 125, false}}) {
        Coordinator k;
        knet_rb_set_peer_convergence(k.rb, c.resolved);
        k.begin(8, c.load, c.target);
        EXPECT_EQ(c.light, knet_rb_recommend_light_tip(k.rb)) << c.resolved << " " << c.target;
        EXPECT_EQ(KNET_RB_SEAL, knet_rb_get_phase(k.rb));
    }
    Coordinator k;
    knet_rb_set_peer_convergence(k.rb, 400);
    k.begin(8, 490, 500);
    knet_rb_set_phase(k.rb, KNET_RB_ABORT);
    knet_rb_session_reset(k.rb);
    // The reset ends the episode yet raises the resolved tick from 400 to the episode's target,
    // even after an abort.
    EXPECT_EQ(500u, knet_rb_resolved_through(k.rb));
    EXPECT_EQ(KNET_RB_LIVE, knet_rb_get_phase(k.rb));
    EXPECT_EQ(-1, knet_rb_get_corrected_slot(k.rb));
    knet_rb_demote_resolved_through(k.rb, 450);
    // A lower convergence does not pull the tick back, so 420 leaves 450 in place; lowering it
    // takes the demotion.
    knet_rb_set_peer_convergence(k.rb, 420);
    EXPECT_EQ(450u, knet_rb_resolved_through(k.rb));
    // The tip hold is entered only from a sealed verify.
    k.begin(16, 460, 470);
    EXPECT_FALSE(knet_rb_enter_tip_hold(k.rb));
    knet_rb_seal_inputs(k.rb, 461, 470);
    knet_rb_set_phase(k.rb, KNET_RB_VERIFY);
    EXPECT_TRUE(knet_rb_enter_tip_hold(k.rb));
    EXPECT_TRUE(knet_rb_is_tip_holding(k.rb));
    EXPECT_EQ(470u, knet_rb_resolved_through(k.rb));
    EXPECT_TRUE(knet_rb_is_light_tip_candidate(100, 102, 0));
    EXPECT_FALSE(knet_rb_is_light_tip_candidate(100, 103, 0));
    EXPECT_TRUE(knet_rb_is_light_tip_candidate(100, 116, 90));
    EXPECT_FALSE(knet_rb_is_light_tip_candidate(100, 117, 90));
}

TEST(RbCoordinator, TheEventQueueHoldsSevenInOrder)
{
    Coordinator k;
    // Nine events go into a queue that keeps seven. The surplus, 7 and 8, is dropped and the
    // oldest are kept, so draining yields 0 to 6.
    for (uint32_t i = 0; i < 9; ++i) {
        KNetRbEpisodeEvent e{i, 0, 0, 0, -1, 0, 0, 0};
        knet_rb_enqueue_event(k.rb, &e);
    }
    KNetRbEpisodeEvent out{};
    for (uint32_t i = 0; i < 7; ++i) {
        ASSERT_TRUE(knet_rb_drain_next_event(k.rb, &out));
        EXPECT_EQ(i, out.epoch_id);
    }
    EXPECT_FALSE(knet_rb_has_pending_events(k.rb));
}

KNetInputContractFrame frame(uint16_t buttons, int x, int y, uint8_t predicted = 0)
{
    // Both frames of a comparison share tick 50, so the tick plays no part. Coordinates must fit
    // int8_t.
    return KNetInputContractFrame{50, buttons, int8_t(x), int8_t(y), predicted};
}

bool yes(void*) { return true; }
bool identical_yes(void*, uint32_t, int, const KNetInputContractParams*) { return true; }

TEST(InputCorrection, TheReplacementDecisionTable)
{
    KNetInputContractParams p;
    knet_input_contract_params_init_defaults(&p);
    KNetInputContractHooks hooks{};
    hooks.identical_row = identical_yes;
    KNetInputContractHooks promote{};
    promote.promote = yes;
    struct Case {
        KNetInputContractFrame local, wire;
        int mode;
        const KNetInputContractHooks* hooks;
        int want;
    };
    // For identical rows the hook counts only if the local row was predicted. A changed button bit
    // resimulates in both modes. In mode 1 a stick off by 2 and 1 is jitter, by 10 small, by 20 a
    // resimulation. That tolerance is lost with the local stick at 85, even for a step of 1, and
    // for a predicted local row unless the promote hook accepts it. In mode 0 a move of 5 from the
    // centre is insignificant, while 13, or a drop from 30 to 5, resimulates.
    const Case cases[] = {
        {frame(0xFFFF, 40, 0), frame(0xFFFF, 40, 0), 1, nullptr, KNET_REPLACE_IDENTICAL},
        {frame(0xFFFF, 40, 0, 1), frame(0xFFFF, 40, 0), 1, &hooks, KNET_REPLACE_IDENTICAL_HOOKED},
        {frame(0xFFFF, 40, 0), frame(0xFFFF, 40, 0), 1, &hooks, KNET_REPLACE_IDENTICAL},
        {frame(0xFFFF, 0, 0), frame(0xFFFE, 0, 0), 0, nullptr, KNET_REPLACE_RESIM},
        {frame(0xFFFF, 40, 0), frame(0xFFFE, 40, 0), 1, nullptr, KNET_REPLACE_RESIM},
        {frame(0xFFFF, 40, 0), frame(0xFFFF, 42, 1), 1, nullptr, KNET_REPLACE_JITTER},
        {frame(0xFFFF, 40, 0), frame(0xFFFF, 50, 0), 1, nullptr, KNET_REPLACE_SMALL},
        {frame(0xFFFF, 40, 0), frame(0xFFFF, 60, 0), 1, nullptr, KNET_REPLACE_RESIM},
        {frame(0xFFFF, 85, 0), frame(0xFFFF, 84, 0), 1, nullptr, KNET_REPLACE_RESIM},
        {frame(0xFFFF, 85, 0), frame(0xFFFF, 0, 0), 1, nullptr, KNET_REPLACE_RESIM},
        {frame(0xFFFF, 40, 0), frame(0xFFFF, -40, 0), 1, nullptr, KNET_REPLACE_RESIM},
        {frame(0xFFFF, 40, 0, 1), frame(0xFFFF, 42, 0), 1, nullptr, KNET_REPLACE_RESIM},
        {frame(0xFFFF, 40, 0, 1), frame(0xFFFF, 42, 0), 1, &promote, KNET_REPLACE_PROMOTED},
        {frame(0xFFFF, 0, 0), frame(0xFFFF, 5, 5), 0, nullptr, KNET_REPLACE_INSIGNIFICANT},
        {frame(0xFFFF, 0, 0), frame(0xFFFF, 13, 0), 0, nullptr, KNET_REPLACE_RESIM},
        {frame(0xFFFF, 30, 0), frame(0xFFFF, 5, 0), 0, nullptr, KNET_REPLACE_RESIM},
    };
    int i = 0;
    for (const Case& c : cases)
        EXPECT_EQ(c.want, knet_input_contract_stick_replace_decide(&c.local, &c.wire, c.mode, &p, c.hooks)) << "case " << i++;
}

TEST(InputCorrection, SignificanceAndClassification)
{
    KNetInputContractParams p;
    knet_input_contract_params_init_defaults(&p);
    struct Sig {
        KNetInputContractFrame local, other;
        int analog;
        bool significant;
    };
    // In mode 1 a local x of -85 against 0 does not count by itself; here y decides, 10 to 12
    // being too little and 10 to 20 enough. Mode 0 goes by direction rather than distance: 30 to
    // 35 is the same, 30 to -30 is not.
    for (const Sig& c : {Sig{frame(0xFFFF, -85, 10), frame(0xFFFF, 0, 12), 1, false},
                         Sig{frame(0xFFFF, -85, 10), frame(0xFFFF, 0, 20), 1, true},
                         Sig{frame(0xFFFF, 30, 30), frame(0xFFFF, -30, 30), 0, true},
                         Sig{frame(0xFFFF, 30, 30), frame(0xFFFF, 35, 30), 0, false}})
        EXPECT_EQ(c.significant, knet_input_contract_correction_is_significant(&c.local, &c.other, c.analog, &p))
            << int(c.local.stick_x) << "," << int(c.other.stick_x) << "," << int(c.other.stick_y);
    // With both frames missing the cautious answer is given: significant.
    EXPECT_TRUE(knet_input_contract_correction_is_significant(nullptr, nullptr, 0, &p));
    struct Cls {
        KNetInputContractFrame local, other;
        int want;
    };
    // Crossing between the centre and a held stick comes before distance: 0 to 20 is a press, 30
    // to 5 a release. While the stick stays held, a change of 2 is jitter, 10 small and 30 large.
    // The button row has equal sticks, so the one differing bit decides.
    for (const Cls& c : {Cls{frame(0xFFFF, 30, 0), frame(0xFFFF, 5, 0), KNET_CORR_RELEASE},
                         Cls{frame(0xFFFF, 0, 0), frame(0xFFFF, 20, 0), KNET_CORR_PRESS},
                         Cls{frame(0xFFFF, 40, 0), frame(0xFFFF, 42, 0), KNET_CORR_JITTER},
                         Cls{frame(0xFFFF, 40, 0), frame(0xFFFF, 50, 0), KNET_CORR_SMALL},
                         Cls{frame(0xFFFF, 40, 0), frame(0xFFFF, 70, 0), KNET_CORR_LARGE},
                         Cls{frame(0xFFFF, 40, 0), frame(0xFFFE, 40, 0), KNET_CORR_BUTTONS}})
        EXPECT_EQ(c.want, knet_input_contract_classify_correction(&c.local, &c.other, &p));
}

}  // namespace
