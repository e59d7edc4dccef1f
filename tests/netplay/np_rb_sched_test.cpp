// The admission scheduler: which waits stall a tick and which invent, the pacing debt of a side
// that runs ahead, and the automatic delay's agreement rule.
#include <gtest/gtest.h>

#include <string>

#include "netplay/sched/qvo_sched.h"
#include "netplay/sched/qvo_sched_state.h"
#include "tests/netplay/knet_test_peers.h"

namespace {

struct Gates {
    uint32_t now = 10000;
    int delay = 4;
    int prediction = 2;
    int seat = 0;
    bool lockstep = false;
    KNetSession* session = nullptr;
    QvoSchedHostGates table{};

    Gates()
    {
        table.session_cell = &session;
        table.delay_cell = &delay;
        table.prediction_cell = &prediction;
        table.local_seat_cell = &seat;
        table.user = this;
        table.now_ms = [](void* u) { return static_cast<Gates*>(u)->now; };
        table.lockstep_no_invent = [](void* u) { return static_cast<Gates*>(u)->lockstep; };
        g_qs_keep = QvoSchedKeep{};
        qvo_sched_bind(&table);
    }
    ~Gates() { qvo_sched_bind(nullptr); }
};

KNetSessionStats stats(uint32_t tip, int lead)
{
    KNetSessionStats s{};
    s.highest_remote_tick = tip;
    s.remote_lead = lead;
    return s;
}

TEST(AdmissionScheduler, StallsAndInventionsOfAMissingRemoteInput)
{
    struct Case {
        const char* name;
        int delay;
        uint32_t tip, wire;
        int lead;
        bool lockstep, cushion;
        uint32_t wait_ms;   // time between the first ask and the second
        int first, second;  // 1 stalls, 0 invents
        const char* first_why;
        const char* second_why;
    };
    const Case cases[] = {
        {"cap", 4, 120, 123, -3, false, false, 0, 1, 1, "pcap_freeze", "pcap_freeze"},
        {"boot", 1, 2, 40, 0, false, false, 0, 1, 1, "boot_tip_wait", "boot_tip_wait"},
        {"lockstep", 4, 120, 121, 0, true, false, 0, 1, 1, "lockstep_no_invent", "lockstep_no_invent"},
        {"hole", 4, 125, 121, 4, true, false, 0, 1, 1, "wire_hole", "wire_hole"},
        {"cushion", 4, 120, 121, 0, false, true, 0, 1, 1, "cushion_rebuild", "cushion_rebuild"},
        {"gap1", 4, 120, 121, 0, false, false, 30, 1, 0, "gap1_grace", "GAP1_LEGACY"},
        {"depth", 4, 120, 122, -2, false, false, 10, 1, 1, "depth_stale_wait", "depth_stale_wait"},
        {"runway", 4, 120, 122, -2, false, false, 45, 1, 1, "depth_stale_wait", "runway_grace"},
    };
    for (const Case& c : cases) {
        Gates g;
        g.delay = c.delay;
        g.lockstep = c.lockstep;
        if (c.cushion)
            qvo_sched_note_episode_boundary();
        const KNetSessionStats st = stats(c.tip, c.lead);
        const char* why = nullptr;
        EXPECT_EQ(c.first, qvo_sched_on_remote_miss(1, c.wire, c.wire, &st, 2, &why)) << c.name;
        EXPECT_STREQ(c.first_why, why) << c.name;
        g.now += c.wait_ms;
        EXPECT_EQ(c.second, qvo_sched_on_remote_miss(1, c.wire, c.wire, &st, 2, &why)) << c.name;
        EXPECT_STREQ(c.second_why, why) << c.name;
        EXPECT_STREQ(c.second ? c.second_why : "", qvo_sched_admit_stall_tag()) << c.name;
    }
    // One below the cap is not frozen; the runway wait runs out into an invention.
    Gates g;
    const KNetSessionStats st = stats(120, -2);
    const char* why = nullptr;
    qvo_sched_on_remote_miss(1, 122, 122, &st, 2, &why);
    g.now += 45;
    qvo_sched_on_remote_miss(1, 122, 122, &st, 2, &why);
    EXPECT_STREQ("runway_grace", why);
    g.now += 20;
    EXPECT_EQ(0, qvo_sched_on_remote_miss(1, 122, 122, &st, 2, &why));
    EXPECT_STREQ("RUNWAY_EMPTY", why);
}

TEST(AdmissionScheduler, ASideThatRunsAheadPaysADebtOfAFewMillisecondsATick)
{
    Gates g;
    const KNetSessionStats ahead = stats(0, -1);
    uint32_t wire = 1;
    for (; wire <= 8; ++wire, g.now += 17)
        EXPECT_EQ(0, qvo_sched_pre_admit(wire, wire, &ahead)) << wire;
    EXPECT_EQ(8u, qvo_sched_pacing_debt_ms());
    // The next new tick pays 6 ms of it.
    EXPECT_EQ(1, qvo_sched_pre_admit(wire, wire, &ahead));
    EXPECT_STREQ("timesync_pace", qvo_sched_admit_stall_tag());
    EXPECT_EQ(2u, qvo_sched_pacing_debt_ms());
    g.now += 5;
    EXPECT_EQ(1, qvo_sched_pre_admit(wire, wire, &ahead));
    g.now += 1;
    EXPECT_EQ(0, qvo_sched_pre_admit(wire, wire, &ahead));
    // A side that is not ahead owes nothing more.
    const KNetSessionStats level = stats(0, 2);
    for (++wire; wire < 40; ++wire, g.now += 17)
        qvo_sched_pre_admit(wire, wire, &level);
    EXPECT_EQ(0u, qvo_sched_pacing_debt_ms());
    EXPECT_EQ(5u, qvo_sched_wire_for_sim(5));
}

// Two running sessions for the delay proposals.
struct Running {
    knet_test::FakeClock clock;
    knet_test::Peer host, guest;
    knet_test::MemLink link;
    Running()
    {
        host.create(&clock, 2, 0, 2);
        guest.create(&clock, 2, 1, 2);
        link.attach({&host, &guest});
        for (int r = 0; r < 400 && !(knet_session_is_running(host.session) && knet_session_is_running(guest.session)); ++r)
            knet_test::pump_all(clock, {&host, &guest}, 1);
    }
};

// One 5-second window of the automatic delay: `ticks` admitted ticks at 20 ms with the given remote
// lead, the first `late` of them late by 10 ms; then the evaluation. The delay it moved to, or D.
int window(Gates& g, uint32_t& sim, int ticks, int lead, int late)
{
    const uint32_t start = g.now;
    for (int i = 0; i < ticks; ++i, ++sim) {
        const KNetSessionStats st = stats(late ? 0 : sim + 10, lead);
        qvo_sched_pre_admit(sim, sim, &st);
        if (i < late) {
            const char* why = nullptr;
            qvo_sched_on_remote_miss(1, sim, sim, &st, 2, &why);
            g.now += 10;
            qvo_sched_note_remote_hit(1, sim);
            g.now += 10;
        } else {
            g.now += 20;
        }
    }
    g.now = start + 5000;
    testing::internal::CaptureStderr();
    const KNetSessionStats st = stats(sim + 10, lead);
    qvo_sched_pre_admit(sim, sim, &st);
    ++sim;
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t at = err.find("qvo: auto delay ");
    if (at == std::string::npos)
        return g.delay;
    const size_t arrow = err.find("→ ", at);
    g.delay = std::stoi(err.substr(arrow + std::string("→ ").size()));
    return g.delay;
}

TEST(AdmissionScheduler, TheAutomaticDelayRisesAtOnceFirstAndOtherwiseOnlyOnAgreement)
{
    Running net;
    Gates g;
    g.session = net.host.session;
    g.delay = 8;
    uint32_t sim = 1;
    const KNetSessionStats st = stats(0, 0);
    qvo_sched_pre_admit(sim++, 0, &st);  // the first call evaluates an empty window

    EXPECT_EQ(8, window(g, sim, 100, 0, 10)) << "fewer than 120 ticks";
    EXPECT_EQ(9, window(g, sim, 150, 0, 10)) << "the first rise applies at once";
    // Later rises need two agreeing windows and 30 s since the last change.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(9, window(g, sim, 10, 0, 0));
    EXPECT_EQ(9, window(g, sim, 150, 0, 10));
    EXPECT_EQ(10, window(g, sim, 150, 0, 10));
    // A lower delay needs three agreeing windows.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(10, window(g, sim, 10, 0, 0));
    EXPECT_EQ(10, window(g, sim, 150, 4, 0));
    EXPECT_EQ(10, window(g, sim, 150, 4, 0));
    EXPECT_EQ(9, window(g, sim, 150, 4, 0));
    // Never below 5.
    g.delay = 5;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(5, window(g, sim, 150, 4, 0));
}

}  // namespace
