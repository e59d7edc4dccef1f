// The session's handshake, input window, admission barrier, delay changes and liveness, driven over
// an in-memory link with a settable clock.
#include <gtest/gtest.h>

#include <vector>

#include "tests/netplay/knet_test_peers.h"

namespace {

using knet_test::Datagram;
using knet_test::FakeClock;
using knet_test::MemLink;
using knet_test::Peer;

// Host and guest joined over the link and running.
struct Pair {
    FakeClock clock;
    Peer host, guest;
    MemLink link;

    explicit Pair(uint8_t host_delay = 2, uint8_t guest_delay = 2, uint8_t players = 2, uint32_t occupied = 0)
    {
        host.create(&clock, players, 0, host_delay, occupied);
        guest.create(&clock, players, 1, guest_delay, occupied);
        link.attach({&host, &guest});
    }
    bool start(int rounds = 400)
    {
        for (int r = 0; r < rounds; ++r) {
            knet_test::pump_all(clock, {&host, &guest}, 1);
            if (knet_session_is_running(host.session) && knet_session_is_running(guest.session))
                return true;
        }
        return false;
    }
    // Lockstep until both reached `until` or the round budget ran out.
    bool run(uint32_t until, int rounds = 20000)
    {
        for (int r = 0; r < rounds; ++r) {
            host.run_ticks(until);
            guest.run_ticks(until);
            if (knet_session_sim_tick(host.session) >= until && knet_session_sim_tick(guest.session) >= until)
                return true;
            knet_test::pump_all(clock, {&host, &guest}, 1);
        }
        return false;
    }
};

// A lone guest whose link reaches nobody: the test speaks for the host by injecting datagrams.
struct LoneGuest {
    FakeClock clock;
    Peer guest;
    MemLink link;
    uint8_t buf[KNET_MAX_DATAGRAM];

    explicit LoneGuest(uint8_t delay = 2, uint8_t slot = 1, uint8_t players = 2)
    {
        guest.create(&clock, players, slot, delay);
        link.attach({&guest});
    }
    void inject(int len)
    {
        link.inject(0, buf, len);
        knet_session_pump(guest.session);
    }
    void start(uint8_t host_delay = 2)
    {
        inject(knet_proto_encode_hello(buf, sizeof buf, KNET_MAGIC, 1, 0, guest.session->config.player_count, host_delay));
        inject(knet_proto_encode_start(buf, sizeof buf, KNET_MAGIC, 1, 0));
    }
    void host_frames(uint32_t from, uint32_t to, uint8_t seat = 0)
    {
        for (uint32_t t = from; t <= to; ++t) {
            KNetInputFrame f{};
            f.tick = t;
            knet_test::fill_payload(seat, t, &f);
            inject(knet_proto_encode_input(buf, sizeof buf, KNET_MAGIC, 1, seat, 0, 0, &f, 1));
        }
    }
    void confirm(uint32_t tick, uint32_t digest, uint8_t seat = 0)
    {
        inject(knet_proto_encode_input_confirm(buf, sizeof buf, KNET_MAGIC, 1, seat, 0, tick, digest));
    }
};

// The input-set digest, written out from its definition.
uint32_t expected_digest(uint32_t tick, const std::vector<Datagram>& payloads)
{
    std::vector<uint8_t> bytes = {uint8_t(tick), uint8_t(tick >> 8), uint8_t(tick >> 16), uint8_t(tick >> 24)};
    for (const Datagram& p : payloads) {
        bytes.push_back(uint8_t(p.size()));
        bytes.push_back(0);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return knet_proto_checksum(bytes.data(), bytes.size());
}

Datagram payload_of(uint8_t seat, uint32_t tick)
{
    KNetInputFrame f{};
    knet_test::fill_payload(seat, tick, &f);
    return Datagram(f.payload, f.payload + f.length);
}

TEST(KnetSession, CreateRefusesImpossibleSeatings)
{
    FakeClock clock;
    struct Case {
        uint8_t players, slot;
        bool ok;
    };
    for (Case c : {Case{1, 0, false}, Case{9, 0, false}, Case{2, 2, false}, Case{2, 1, true}, Case{8, 7, true}}) {
        Peer p;
        p.create(&clock, c.players, c.slot, 2);
        EXPECT_EQ(p.session != nullptr, c.ok) << int(c.players) << "/" << int(c.slot);
    }
    KNetSessionConfig cfg{2, 0, 2, 3, 1, KNET_MAGIC, 0};
    KNetSessionCallbacks no_publish{&Peer::sample, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(knet_session_create(&cfg, &no_publish), nullptr);
    EXPECT_STREQ(knet_admit_stall_name(7), "wait_confirm");
    EXPECT_STREQ(knet_admit_stall_name(8), "unknown");
    EXPECT_STREQ(knet_version_string(), "0.1.0");
}

TEST(KnetSession, BothSidesPublishTheSameInputsInLockstep)
{
    Pair pair(2, 2);
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.run(300));
    ASSERT_EQ(pair.host.published.size(), 300u);
    EXPECT_EQ(pair.host.published, pair.guest.published);
    // Ticks 0 and 1 are the neutral prefill of delay 2; tick 2 carries what was sampled at tick 0.
    EXPECT_TRUE(pair.host.published[1][0].empty());
    EXPECT_EQ(pair.host.published[2][1], payload_of(1, 0));
    KNetSessionStats st{};
    knet_session_get_stats(pair.guest.session, &st);
    EXPECT_EQ(st.admitted_ticks, 300u);
    EXPECT_EQ(st.desync, 0u);
    EXPECT_STREQ(st.path, "lan");
}

// A rollback peer moves past tick 0 without waiting for the other's confirm. Every input datagram
// the guest sent while it stood at tick 0 was lost: the frames of the delay prefix go out again
// with its next ticks' bundles, so the host comes to hold every tick the guest played.
TEST(KnetSession, TheDelayPrefixGoesOutAgainAfterItsFirstBundlesWereLost)
{
    constexpr uint8_t kDelay = 3;
    Pair pair(kDelay, kDelay);
    pair.link.hook = [&](int from, Datagram& d) {
        KNetMsg m{};
        return from != 1 || knet_session_sim_tick(pair.guest.session) != 0 ||
               knet_proto_decode(d.data(), d.size(), KNET_MAGIC, &m) != 0 || m.type != KNET_MSG_INPUT;
    };
    ASSERT_TRUE(pair.start());
    KNetSession* guest = pair.guest.session;
    for (uint32_t t = 0; t <= 1; ++t) {
        ASSERT_EQ(knet_session_prepare_local_tip(guest, t), 1) << t;
        knet_test::pump_all(pair.clock, {&pair.host, &pair.guest}, 1);
        if (t == 0)
            knet_session_advance(guest);
    }
    for (uint32_t t = 0; t <= 1u + kDelay; ++t)
        EXPECT_EQ(knet_session_peek_remote_input(pair.host.session, 1, t, nullptr), 1) << "tick " << t;
}

// A peer's INPUT acknowledges the last tick through which it holds every frame it still takes in:
// a frame the link lost holds the acknowledgement below it (and the sender sends it again from
// there) until it arrives; a gap below the oldest frame taken in, which can never be filled, does
// not; an empty ring acknowledges nothing.
TEST(KnetSession, TheAcknowledgementStopsBelowALostFrameUntilItArrives)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> spans;  // host frames sent, from..to
        uint32_t ack;
    };
    // At sim 200 with delay 2 and redundancy 3 the guest takes in frames from 189 on.
    const Case cases[] = {
        {"nothing yet", {}, 0},
        {"every frame", {{189, 205}}, 205},
        {"196 lost", {{189, 195}, {197, 205}}, 195},
        {"196 sent again", {{189, 195}, {197, 205}, {196, 196}}, 205},
        {"the oldest frame taken in lost", {{190, 205}}, 188},
        {"a gap below the oldest taken in", {{150, 160}, {189, 205}}, 205},
    };
    for (const Case& c : cases) {
        LoneGuest g(2);
        g.start(2);
        knet_session_set_sim_tick(g.guest.session, 200);
        for (const auto& [from, to] : c.spans)
            g.host_frames(from, to);
        g.clock.now += 100;
        g.link.sent_log.clear();
        ASSERT_EQ(knet_session_prepare_local_tip(g.guest.session, 200), 1) << c.name;
        uint32_t ack = 0;
        bool sent = false;
        for (const Datagram& d : g.link.sent_log) {
            KNetMsg m{};
            if (knet_proto_decode(d.data(), d.size(), KNET_MAGIC, &m) == 0 && m.type == KNET_MSG_INPUT) {
                ack = m.ack_tick;
                sent = true;
            }
        }
        ASSERT_TRUE(sent) << c.name;
        EXPECT_EQ(c.ack, ack) << c.name;
    }
}

TEST(KnetSession, GuestAdoptsTheHostsDelayBeforeStart)
{
    LoneGuest g(0);
    g.start(3);
    EXPECT_EQ(knet_session_committed_delay(g.guest.session), 3);
    for (uint32_t t = 0; t < 3; ++t) {
        KNetInputFrame f{};
        ASSERT_EQ(knet_session_peek_input(g.guest.session, 1, t, &f), 1) << t;
        EXPECT_EQ(f.length, 0);
    }
    EXPECT_EQ(knet_session_peek_input(g.guest.session, 1, 3, nullptr), 0);
}

TEST(KnetSession, DelayZeroSamplesTheTickItself)
{
    LoneGuest g(0);
    g.start(0);  // a HELLO delay of 0 is not adopted
    ASSERT_EQ(knet_session_committed_delay(g.guest.session), 0);
    EXPECT_EQ(knet_session_try_admit(g.guest.session, 0), 0);
    KNetSessionStats st{};
    knet_session_get_stats(g.guest.session, &st);
    EXPECT_EQ(st.last_stall_code, uint32_t(KNET_STALL_WAIT_REMOTE_INPUT));
    EXPECT_EQ(knet_session_peek_input(g.guest.session, 1, 0, nullptr), 1);
}

TEST(KnetSession, AdmissionWaitsForTheMatchingConfirmAndADesyncSticks)
{
    LoneGuest g(2);
    g.start(2);
    g.host_frames(0, 12);
    auto digest_at = [&](uint32_t t) {
        Datagram local = t < 2 ? Datagram{} : payload_of(1, t - 2);
        return expected_digest(t, {payload_of(0, t), local});
    };
    for (uint32_t t = 0; t < 10; ++t) {
        g.confirm(t, digest_at(t));
        ASSERT_EQ(knet_session_try_admit(g.guest.session, t), 1) << t;
        knet_session_advance(g.guest.session);
    }
    EXPECT_EQ(knet_session_try_admit(g.guest.session, 10), 0);
    KNetSessionStats st{};
    knet_session_get_stats(g.guest.session, &st);
    EXPECT_EQ(st.last_stall_code, uint32_t(KNET_STALL_WAIT_CONFIRM));
    EXPECT_EQ(knet_session_try_admit(g.guest.session, 11), 0);  // not the sim tick
    knet_session_get_stats(g.guest.session, &st);
    EXPECT_EQ(st.last_stall_code, uint32_t(KNET_STALL_SIM_MISMATCH));
    g.confirm(10, digest_at(10));
    EXPECT_EQ(knet_session_try_admit(g.guest.session, 10), 1);
    EXPECT_EQ(g.guest.published[10], (std::vector<Datagram>{payload_of(0, 10), payload_of(1, 8)}));
    knet_session_advance(g.guest.session);

    g.confirm(11, digest_at(11) ^ 1);
    EXPECT_EQ(knet_session_try_admit(g.guest.session, 11), 0);
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_EQ(knet_session_input_desync(g.guest.session, &tick, &local, &peer), 1);
    EXPECT_EQ(tick, 11u);
    EXPECT_EQ(local, digest_at(11));
    EXPECT_EQ(peer, digest_at(11) ^ 1);
    g.confirm(11, digest_at(11));
    EXPECT_EQ(knet_session_try_admit(g.guest.session, 11), 0);
    knet_session_get_stats(g.guest.session, &st);
    EXPECT_EQ(st.last_stall_code, uint32_t(KNET_STALL_DESYNC));
    knet_session_hard_resync(g.guest.session);
    EXPECT_EQ(knet_session_input_desync(g.guest.session, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(knet_session_sim_tick(g.guest.session), 0u);
}

TEST(KnetSession, ReceivedFramesMustFallInsideTheAcceptanceWindow)
{
    LoneGuest g(2);
    g.start(2);
    knet_session_set_sim_tick(g.guest.session, 200);
    struct Case {
        uint32_t tick;
        bool stored;
        bool clear_first;
    };
    // Window at sim 200, delay 2, redundancy 3: [189, 213]; newer-than-held frames down to 136.
    const Case cases[] = {
        {130, false, true}, {150, true, true},  {300, false, true}, {214, false, true},
        {213, true, false}, {189, true, false}, {188, false, false},
    };
    for (const Case& c : cases) {
        if (c.clear_first)
            knet_session_clear_remote_inputs(g.guest.session);
        g.host_frames(c.tick, c.tick);
        EXPECT_EQ(knet_session_peek_remote_input(g.guest.session, 0, c.tick, nullptr), c.stored ? 1 : 0) << c.tick;
    }
    g.clock.now += 25;
    EXPECT_EQ(knet_session_remote_arrival_age_ms(g.guest.session, 0, 213), 25);
    EXPECT_EQ(knet_session_remote_arrival_age_ms(g.guest.session, 0, 212), -1);
    EXPECT_EQ(knet_session_remote_arrival_age_ms(g.guest.session, 1, 213), -1);
    KNetInputFrame f{};
    // A stored frame is never overwritten by a later copy of the same tick.
    KNetInputFrame other{};
    other.tick = 213;
    other.length = 1;
    other.payload[0] = 0xEE;
    g.inject(knet_proto_encode_input(g.buf, sizeof g.buf, KNET_MAGIC, 1, 0, 0, 0, &other, 1));
    ASSERT_EQ(knet_session_peek_remote_input(g.guest.session, 0, 213, &f), 1);
    EXPECT_EQ(Datagram(f.payload, f.payload + f.length), payload_of(0, 213));
}

TEST(KnetSession, DelayChangesAgreeOnTheApplyTick)
{
    Pair pair(3, 3);
    ASSERT_TRUE(pair.start());
    knet_session_set_sim_tick(pair.host.session, 100);
    knet_session_set_sim_tick(pair.guest.session, 100);
    pair.link.sent_log.clear();
    EXPECT_EQ(knet_session_request_delay_change(pair.guest.session, 5), 0);  // only the host changes it
    ASSERT_EQ(knet_session_request_delay_change(pair.host.session, 30), 1);
    ASSERT_FALSE(pair.link.sent_log.empty());
    KNetMsg m{};
    ASSERT_EQ(knet_proto_decode(pair.link.sent_log.back().data(), pair.link.sent_log.back().size(), KNET_MAGIC, &m), 0);
    EXPECT_EQ(m.type, KNET_MSG_DELAY_SYNC);
    EXPECT_EQ(m.new_delay, 20);
    EXPECT_EQ(m.apply_tick, 114u);
    knet_session_pump(pair.guest.session);
    for (uint32_t t = 101; t <= 114; ++t) {
        EXPECT_EQ(knet_session_committed_delay(pair.host.session), 3) << t;
        EXPECT_EQ(knet_session_committed_delay(pair.guest.session), 3) << t;
        knet_session_advance(pair.host.session);
        knet_session_advance(pair.guest.session);
    }
    EXPECT_EQ(knet_session_committed_delay(pair.host.session), 20);
    EXPECT_EQ(knet_session_committed_delay(pair.guest.session), 20);
    EXPECT_EQ(knet_session_request_delay_change(pair.host.session, 20), 0);  // nothing changes
}

TEST(KnetSession, APeerIsGoneAfterSilenceOrBye)
{
    LoneGuest g(2);
    // Nothing ever heard: the allowance is max(60 x 5 s, 90 s) from creation.
    g.clock.now += 300000;
    EXPECT_EQ(knet_session_peer_disconnected(g.guest.session, 5000), 0);
    g.clock.now += 1;
    EXPECT_EQ(knet_session_peer_disconnected(g.guest.session, 5000), 1);
    EXPECT_EQ(knet_session_peer_disconnected(g.guest.session, 0), 0);
    g.start(2);
    EXPECT_EQ(knet_session_peer_disconnected(g.guest.session, 5000), 0);
    g.clock.now += 5000;
    EXPECT_EQ(knet_session_peer_disconnected(g.guest.session, 5000), 1);
    knet_session_touch_peer_liveness(g.guest.session);
    EXPECT_EQ(knet_session_peer_disconnected(g.guest.session, 5000), 0);
    // A BYE counts once its seat has stayed silent for the confirmation time.
    g.inject(knet_proto_encode_bye(g.buf, sizeof g.buf, KNET_MAGIC, 1, 0));
    EXPECT_EQ(knet_session_peer_disconnected(g.guest.session, 5000), 0);
    g.clock.now += KNET_BYE_CONFIRM_MS;
    EXPECT_EQ(knet_session_peer_disconnected(g.guest.session, 5000), 1);
}

// A BYE ends the match only for a seat that plays in it, and only new input of that seat after the
// BYE takes it back: a repeated bundle, another epoch's, or any other datagram naming the seat does not.
TEST(KnetSession, OnlyNewInputOfItsSeatTakesBackABye)
{
    enum class After { Nothing, Hello, Ready, OldInput, OtherEpochInput, NewInput };
    struct Case {
        const char* name;
        uint8_t bye_seat;
        After after;
        int disconnected;
    };
    const Case cases[] = {
        {"the host's BYE", 0, After::Nothing, 1},
        {"a BYE of a seat past the player count", 2, After::Nothing, 0},
        {"a BYE of seat 255", 255, After::Nothing, 0},
        {"the host's BYE, then a HELLO naming the host", 0, After::Hello, 1},
        {"the host's BYE, then a READY naming the host", 0, After::Ready, 1},
        {"the host's BYE, then a copy of an earlier bundle", 0, After::OldInput, 1},
        {"the host's BYE, then a new tick of another epoch", 0, After::OtherEpochInput, 1},
        {"the host's BYE, then a new tick", 0, After::NewInput, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoneGuest g(2);
        g.start(2);
        g.host_frames(0, 10);
        g.inject(knet_proto_encode_bye(g.buf, sizeof g.buf, KNET_MAGIC, 1, c.bye_seat));
        KNetInputFrame f{};
        f.tick = c.after == After::OldInput ? 10 : 11;
        knet_test::fill_payload(0, f.tick, &f);
        switch (c.after) {
        case After::Nothing:
            break;
        case After::Hello:
            g.inject(knet_proto_encode_hello(g.buf, sizeof g.buf, KNET_MAGIC, 1, 0, 2, 2));
            break;
        case After::Ready:
            g.inject(knet_proto_encode_ready(g.buf, sizeof g.buf, KNET_MAGIC, 1, 0));
            break;
        case After::OtherEpochInput:
            g.inject(knet_proto_encode_input(g.buf, sizeof g.buf, KNET_MAGIC, 1, 0, 1, 0, &f, 1));
            break;
        case After::OldInput:
        case After::NewInput:
            g.inject(knet_proto_encode_input(g.buf, sizeof g.buf, KNET_MAGIC, 1, 0, 0, 0, &f, 1));
            break;
        }
        g.clock.now += KNET_BYE_CONFIRM_MS;
        knet_session_pump(g.guest.session);
        EXPECT_EQ(knet_session_peer_disconnected(g.guest.session, 0), c.disconnected);
    }
}

TEST(KnetSession, ALostStartIsSentAgainWhenTheGuestStillReportsReady)
{
    Pair pair(2, 2);
    int starts_dropped = 0;
    pair.link.hook = [&](int, Datagram& d) {
        if (knet_test::datagram_type(d) == KNET_MSG_START && starts_dropped == 0) {
            ++starts_dropped;
            return false;
        }
        return true;
    };
    ASSERT_TRUE(pair.start());
    EXPECT_EQ(starts_dropped, 1);
    ASSERT_TRUE(pair.run(50));
    EXPECT_EQ(pair.host.published, pair.guest.published);
}

TEST(KnetSession, OnlyTheHostStartsAndChangesTheDelay)
{
    FakeClock clock;
    Peer host;
    host.create(&clock, 2, 0, 2);
    MemLink link;
    link.attach({&host});
    uint8_t buf[KNET_MAX_DATAGRAM];
    link.inject(0, buf, knet_proto_encode_start(buf, sizeof buf, KNET_MAGIC, 1, 0));
    knet_session_pump(host.session);
    EXPECT_EQ(knet_session_is_running(host.session), 0);
    link.inject(0, buf, knet_proto_encode_ready(buf, sizeof buf, KNET_MAGIC, 1, 1));
    knet_session_pump(host.session);
    ASSERT_EQ(knet_session_is_running(host.session), 1);
    link.inject(0, buf, knet_proto_encode_delay_sync(buf, sizeof buf, KNET_MAGIC, 1, 9, 0));
    knet_session_pump(host.session);
    EXPECT_EQ(knet_session_committed_delay(host.session), 2);
    // Another session id is not this match.
    link.inject(0, buf, knet_proto_encode_bye(buf, sizeof buf, KNET_MAGIC, 2, 1));
    knet_session_pump(host.session);
    EXPECT_EQ(knet_session_peer_disconnected(host.session, 5000), 0);
}

// A start tick at the end of the count once made the guest's pump count its input ticks round the
// whole count (a hang): a start tick in the upper half is no host's and is not taken, and the host's
// real START still starts the guest.
TEST(KnetSession, AGuestTakesNoStartTickFromTheUpperHalfOfTheCount)
{
    FakeClock clock;
    Peer guest;
    guest.create(&clock, 2, 1, 2);
    MemLink link;
    link.attach({&guest});
    uint8_t buf[KNET_MAX_DATAGRAM];
    for (const uint32_t tick : {0xFFFFFFFFu, 0xFFFFFFFDu, 0x80000000u}) {
        link.inject(0, buf, knet_proto_encode_start(buf, sizeof buf, KNET_MAGIC, 1, tick));
        knet_session_pump(guest.session);
        clock.now += 1;
        EXPECT_EQ(knet_session_is_running(guest.session), 0) << tick;
    }
    link.inject(0, buf, knet_proto_encode_start(buf, sizeof buf, KNET_MAGIC, 1, 0));
    knet_session_pump(guest.session);
    knet_session_pump(guest.session);
    EXPECT_EQ(knet_session_is_running(guest.session), 1);
    EXPECT_EQ(knet_session_sim_tick(guest.session), 0u);
}

TEST(KnetSession, SeatsOutsideTheOccupiedMaskPlayNeutral)
{
    Pair pair(2, 2, 3, 0x3);
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.run(40));
    EXPECT_EQ(pair.host.published, pair.guest.published);
    ASSERT_EQ(pair.host.published[20].size(), 3u);
    EXPECT_TRUE(pair.host.published[20][2].empty());
    KNetInputFrame f{};
    EXPECT_EQ(knet_session_peek_remote_input(pair.guest.session, 2, 77, &f), 1);
    EXPECT_EQ(f.tick, 77u);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(knet_session_peek_remote_input(pair.guest.session, 1, 5, &f), 0);  // the local seat
}

}  // namespace
