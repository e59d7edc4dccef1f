// Two or more sessions in one test: a settable clock, deterministic input payloads, a record of what
// each session published, and an in-memory datagram link (through the transport's external-path
// hooks) with a hook that may drop or change any datagram.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "netplay/knet/knet_proto.h"
#include "netplay/knet/knet_session.h"
#include "netplay/knet/knet_session_record.h"

namespace knet_test {

struct FakeClock {
    int64_t now = 1000;
    static int64_t read(void* user) { return static_cast<FakeClock*>(user)->now; }
};

using Datagram = std::vector<uint8_t>;

// What the session published: per tick, every seat's payload bytes in seat order.
using Published = std::map<uint32_t, std::vector<Datagram>>;

// A seat's deterministic input: a few bytes made of the seat and the sampled tick.
inline void fill_payload(uint8_t seat, uint32_t tick, KNetInputFrame* out)
{
    out->length = uint16_t(1 + (tick + seat) % 4);
    for (int i = 0; i < out->length; ++i)
        out->payload[i] = uint8_t(seat * 31 + tick * 7 + i);
}

struct Peer {
    FakeClock* clock = nullptr;
    uint8_t seat = 0;
    Published published;
    KNetSession* session = nullptr;
    // One in-memory inbox per peer when the in-memory link is used.
    std::deque<Datagram> inbox;

    static void sample(uint32_t tick, KNetInputFrame* out, void* user)
    {
        fill_payload(static_cast<Peer*>(user)->seat, tick, out);
    }
    static void publish(uint32_t tick, const KNetInputFrame* frames, uint8_t count, void* user)
    {
        auto& row = static_cast<Peer*>(user)->published[tick];
        row.clear();
        for (int i = 0; i < count; ++i)
            row.emplace_back(frames[i].payload, frames[i].payload + frames[i].length);
    }
    static int64_t clock_ms(void* user) { return static_cast<Peer*>(user)->clock->now; }

    void create(FakeClock* c, uint8_t player_count, uint8_t slot, uint8_t delay, uint32_t occupied = 0,
                uint32_t session_id = 1)
    {
        clock = c;
        seat = slot;
        KNetSessionConfig cfg{player_count, slot, delay, 3, session_id, KNET_MAGIC, occupied};
        KNetSessionCallbacks cb{&Peer::sample, &Peer::publish, &Peer::clock_ms, this, nullptr};
        session = knet_session_create(&cfg, &cb);
    }
    ~Peer() { knet_session_destroy(session); }

    // Admits and advances as far as the barrier lets it; the number of ticks admitted.
    int run_ticks(uint32_t until)
    {
        int n = 0;
        while (knet_session_sim_tick(session) < until && knet_session_try_admit(session, knet_session_sim_tick(session))) {
            knet_session_advance(session);
            ++n;
        }
        return n;
    }
};

// Routes datagrams between peers in memory. A hub-less star: each peer's sends reach every other peer.
class MemLink {
public:
    // Returns false to drop the datagram; it may also change it.
    std::function<bool(int from, Datagram&)> hook;
    std::vector<Datagram> sent_log;  // every datagram any peer sent, before the hook

    void attach(std::vector<Peer*> peers)
    {
        peers_ = peers;
        ends_.resize(peers.size());
        for (size_t i = 0; i < peers.size(); ++i) {
            ends_[i] = End{this, int(i)};
            KNetTransport& t = peers[i]->session->transport;
            t.mode = KNET_TRANSPORT_ICE;
            t.ice_send = &MemLink::send;
            t.ice_recv = &MemLink::recv;
            t.ice_agent = &ends_[i];
            peers[i]->session->state = KNET_STATE_HELLO;
        }
    }
    // Puts a datagram straight into one peer's inbox.
    void inject(int to, const uint8_t* data, int len) { peers_[size_t(to)]->inbox.emplace_back(data, data + len); }

private:
    struct End {
        MemLink* link;
        int index;
    };
    static int send(void* agent, const void* data, size_t len)
    {
        auto* e = static_cast<End*>(agent);
        Datagram d(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
        e->link->sent_log.push_back(d);
        for (size_t i = 0; i < e->link->peers_.size(); ++i) {
            if (int(i) == e->index)
                continue;
            Datagram copy = d;
            if (!e->link->hook || e->link->hook(e->index, copy))
                e->link->peers_[i]->inbox.push_back(copy);
        }
        return int(len);
    }
    static int recv(void* agent, void* buf, size_t cap)
    {
        auto* e = static_cast<End*>(agent);
        auto& inbox = e->link->peers_[size_t(e->index)]->inbox;
        if (inbox.empty())
            return 0;
        Datagram d = inbox.front();
        inbox.pop_front();
        size_t n = d.size() < cap ? d.size() : cap;
        std::memcpy(buf, d.data(), n);
        return int(n);
    }

    std::vector<Peer*> peers_;
    std::vector<End> ends_;
};

// Pumps every peer `rounds` times, the clock moving 1 ms per round.
inline void pump_all(FakeClock& clock, std::vector<Peer*> peers, int rounds)
{
    for (int r = 0; r < rounds; ++r) {
        for (Peer* p : peers)
            knet_session_pump(p->session);
        clock.now += 1;
    }
}

inline uint16_t datagram_type(const Datagram& d) { return d.size() >= 6 ? uint16_t(d[4] | (d[5] << 8)) : 0; }

}  // namespace knet_test
