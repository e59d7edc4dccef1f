// Fuzzes a netplay session as one seat of a match hears it: datagrams of every type from the other
// seats (closed with their checksum, so they reach the session's handlers), the clock moving on,
// ticks admitted, state blobs from the host whole or in pieces, in any order, repeated or damaged,
// and the calls the machine makes between them (its own transfers and probes, delay changes, the
// rollback coordinator's messages). A blob handed up must be the one its BEGIN announced.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>

#include "netplay/knet/knet_proto.h"
#include "netplay/knet/knet_session.h"
#include "netplay/knet/knet_session_record.h"
#include "platform/byte_io.h"
#include "tests/netplay/fuzz/datagram_seal.h"
#include "tests/netplay/fuzz/knet_session_input.h"

namespace {

using namespace corvane_fuzz;

constexpr int kMaxSteps = 96;
constexpr int kMaxAdmitted = 8;
constexpr int kMaxDeliveryPumps = 3;

using Datagram = std::vector<uint8_t>;

// The other seats as this one hears them, and the clock they share.
struct Link {
    int64_t now = 1000;
    std::deque<Datagram> inbox;

    static int64_t clock(void* user) { return static_cast<Link*>(user)->now; }
    static void sample(uint32_t tick, KNetInputFrame* out, void*)
    {
        out->length = 2;
        out->payload[0] = uint8_t(tick);
        out->payload[1] = uint8_t(tick >> 8);
    }
    static void publish(uint32_t, const KNetInputFrame*, uint8_t, void*) {}
    static int send(void*, const void*, size_t len) { return int(len); }
    static int recv(void* agent, void* buf, size_t cap)
    {
        auto& inbox = static_cast<Link*>(agent)->inbox;
        if (inbox.empty())
            return 0;
        const Datagram d = std::move(inbox.front());
        inbox.pop_front();
        const size_t n = d.size() < cap ? d.size() : cap;
        std::memcpy(buf, d.data(), n);
        return int(n);
    }
};

// An empty datagram is none: a receive of 0 bytes means nothing is waiting.
void deliver(Link& link, KNetSession* s, Datagram d)
{
    if (d.empty())
        return;
    link.inbox.push_back(std::move(d));
    for (int i = 0; i < kMaxDeliveryPumps && !link.inbox.empty(); ++i)
        knet_session_pump(s);
    link.inbox.clear();
}

void deliver_encoded(Link& link, KNetSession* s, const uint8_t* buf, int n)
{
    if (n > 0)
        deliver(link, s, Datagram(buf, buf + n));
}

// A datagram of a known type with an arbitrary body, closed with its checksum.
Datagram typed_datagram(FuzzedDataProvider& in)
{
    const uint16_t type = kSessionDatagramTypes[in.ConsumeIntegralInRange<size_t>(0, std::size(kSessionDatagramTypes) - 1)];
    const std::vector<uint8_t> body = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, kSessionMaxBody));
    Datagram d(KNET_HEADER_BYTES + body.size() + KNET_TRAILER_BYTES);
    platform::le_put_u32(d.data(), KNET_MAGIC);
    platform::le_put_u16(d.data() + 4, type);
    platform::le_put_u32(d.data() + 6, kSessionId);
    std::copy(body.begin(), body.end(), d.begin() + KNET_HEADER_BYTES);
    corvane_fuzz::seal_datagram(d.data(), d.size());
    return d;
}

// Any bytes, closed with their checksum or left as they came.
Datagram raw_datagram(FuzzedDataProvider& in)
{
    Datagram d = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, KNET_MAX_DATAGRAM));
    if (in.ConsumeBool())
        corvane_fuzz::seal_datagram(d.data(), d.size());
    return d;
}

// A blob from the host: its BEGIN with the blob's checksum (or a wrong one), then chunks in the
// order the input gives, some left out, some sent twice. What the session hands up must match the
// checksum it was announced with.
void host_blob(FuzzedDataProvider& in, Link& link, KNetSession* s)
{
    const uint32_t size = in.ConsumeIntegralInRange<uint32_t>(1, kSessionMaxBlob);
    const uint32_t xfer_id = in.ConsumeIntegralInRange<uint32_t>(0, kSessionMaxXferId);
    const uint8_t op = in.ConsumeIntegralInRange<uint8_t>(0, kSessionMaxOp);
    const uint8_t fill = in.ConsumeIntegral<uint8_t>();
    std::vector<uint8_t> blob(size);
    for (uint32_t i = 0; i < size; ++i)
        blob[i] = uint8_t(fill + i * 13);
    const uint32_t checksum = knet_proto_checksum(blob.data(), size) ^ (in.ConsumeBool() ? 1u : 0u);
    uint8_t buf[KNET_MAX_DATAGRAM];
    deliver_encoded(link, s, buf,
                    knet_proto_encode_state_begin(buf, sizeof buf, KNET_MAGIC, kSessionId, 0, op, 0, xfer_id, size, checksum));
    const uint32_t chunks = (size + KNET_CHUNK_BYTES - 1) / KNET_CHUNK_BYTES;
    const uint32_t sends = in.ConsumeIntegralInRange<uint32_t>(0, 2 * chunks);
    for (uint32_t i = 0; i < sends; ++i) {
        const uint32_t index = in.ConsumeBool() ? i % chunks : in.ConsumeIntegralInRange<uint32_t>(0, chunks - 1);
        const uint32_t offset = index * KNET_CHUNK_BYTES;
        const uint32_t length = size - offset < KNET_CHUNK_BYTES ? size - offset : KNET_CHUNK_BYTES;
        deliver_encoded(link, s, buf,
                        knet_proto_encode_state_chunk(buf, sizeof buf, KNET_MAGIC, kSessionId, 0, xfer_id, offset,
                                                      blob.data() + offset, length));
    }
    const uint8_t* data = nullptr;
    uint32_t got = 0;
    if (knet_session_state_take_ready(s, nullptr, nullptr, &data, &got)) {
        if (data == nullptr || got == 0 || got > KNET_STATE_MAX_BYTES ||
            knet_proto_checksum(data, got) != s->xfer.blob_checksum)
            __builtin_trap();
        knet_session_state_finish(s, in.ConsumeBool() ? 1 : 0);
    }
}

// This seat's own transfer and probes, and its answers to the host's probes.
void own_state_calls(FuzzedDataProvider& in, KNetSession* s)
{
    const uint8_t op = in.ConsumeIntegralInRange<uint8_t>(0, kSessionMaxOp);
    switch (in.ConsumeIntegralInRange<int>(0, kOwnStateCalls - 1)) {
    case 0: {
        const size_t size = in.ConsumeIntegralInRange<size_t>(1, kSessionMaxBlob);
        const std::vector<uint8_t> blob(size, in.ConsumeIntegral<uint8_t>());
        knet_session_state_begin(s, op, 0, blob.data(), uint32_t(blob.size()));
        break;
    }
    case 1: {
        const uint32_t probe_size = in.ConsumeIntegralInRange<uint32_t>(0, kSessionMaxBlob);
        knet_session_state_probe(s, op, 0, probe_size, in.ConsumeIntegral<uint32_t>());
        break;
    }
    case 2:
        if (knet_session_state_probe_pending(s, nullptr, nullptr, nullptr, nullptr))
            knet_session_state_probe_reply(s, in.ConsumeBool() ? 1 : 0);
        break;
    case 3: {
        int match = 0;
        if (knet_session_state_probe_take_reply(s, &match))
            knet_session_state_probe_finish(s);
        break;
    }
    default:
        knet_session_state_finish(s, in.ConsumeBool() ? 1 : 0);
        break;
    }
}

// The rollback coordinator's and the serial port's traffic, both ways, and the other session calls.
void machine_calls(FuzzedDataProvider& in, KNetSession* s)
{
    uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    uint8_t x = 0, y = 0, z = 0;
    uint16_t h = 0, g = 0;
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        knet_session_request_delay_change(s, in.ConsumeIntegralInRange<int>(-1, kSessionMaxDelay + 2));
        break;
    case 1:
        knet_session_hard_resync(s);
        break;
    case 2:
        knet_session_set_input_send_suppress(s, in.ConsumeBool() ? 1 : 0);
        break;
    case 3:
        knet_session_send_rb_sync(s, 1, 2, 3, 4, in.ConsumeIntegral<uint8_t>(), 1, 0);
        knet_session_send_rb_post(s, 1, 2, 3, 4, 1);
        knet_session_send_rb_frame_commit(s, 5, 6);
        knet_session_send_sio_multi_xfer(s, 1, 2, 3, 4);
        break;
    case 4: {
        KNetSealedRow rows[KNET_MAX_SEAL_ROWS];
        int count = 0;
        knet_session_take_rb_sync(s, &a, &b, &c, &d, &x, &y, &z);
        knet_session_take_rb_seal_rows(s, &a, &b, &c, &x, &d, rows, &count);
        knet_session_take_rb_baseline(s, &a, &b, &c, &d, &e, &f);
        knet_session_take_rb_post(s, &a, &b, &c, &d, &x);
        knet_session_take_rb_frame_commit(s, &a, &b);
        knet_session_take_rb_resolved(s, &a);
        knet_session_poll_sio_multi_xfer(s, &x, &a, &h, &g);
        if (count < 0 || count > KNET_MAX_SEAL_ROWS)
            __builtin_trap();
        break;
    }
    case 5:
        knet_session_set_rb_peer_slot(s, in.ConsumeIntegralInRange<int>(-1, kSessionMaxPlayers));
        break;
    case 6: {
        KNetSessionStats stats;
        knet_session_get_stats(s, &stats);
        knet_session_input_desync(s, &a, &b, &c);
        knet_session_peer_disconnected(s, in.ConsumeIntegralInRange<int64_t>(0, kSessionMaxClockStepMs));
        break;
    }
    default:
        knet_session_send_bye(s);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint8_t players = in.ConsumeIntegralInRange<uint8_t>(2, kSessionMaxPlayers);
    KNetSessionConfig config{};
    config.player_count = players;
    config.local_slot = in.ConsumeIntegralInRange<uint8_t>(0, uint8_t(players - 1));
    config.input_delay = in.ConsumeIntegralInRange<uint8_t>(0, kSessionMaxDelay);
    config.input_redundancy = in.ConsumeIntegralInRange<uint8_t>(0, kSessionMaxRedundancy);
    config.session_id = kSessionId;
    config.magic = KNET_MAGIC;
    config.occupied_mask = in.ConsumeIntegralInRange<uint32_t>(0, (1u << players) - 1);

    Link link;
    const KNetSessionCallbacks callbacks{&Link::sample, &Link::publish, &Link::clock, &link, nullptr};
    KNetSession* s = knet_session_create(&config, &callbacks);
    if (s == nullptr)
        return 0;
    s->transport.mode = KNET_TRANSPORT_ICE;
    s->transport.ice_send = &Link::send;
    s->transport.ice_recv = &Link::recv;
    s->transport.ice_agent = &link;
    s->state = KNET_STATE_HELLO;

    for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, kLastSessionStep)) {
        case kTypedDatagram:
            deliver(link, s, typed_datagram(in));
            break;
        case kRawDatagram:
            deliver(link, s, raw_datagram(in));
            break;
        case kClockStep:
            link.now += in.ConsumeIntegralInRange<int64_t>(0, kSessionMaxClockStepMs);
            knet_session_pump(s);
            break;
        case kAdmitTicks:
            for (int n = 0; n < kMaxAdmitted && knet_session_try_admit(s, knet_session_sim_tick(s)); ++n)
                knet_session_advance(s);
            break;
        case kHostBlob:
            host_blob(in, link, s);
            break;
        case kOwnStateCall:
            own_state_calls(in, s);
            break;
        default:
            machine_calls(in, s);
            break;
        }
    }
    knet_session_destroy(s);
    return 0;
}
