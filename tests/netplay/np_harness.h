// Two netplay sessions in one process: each peer has a small deterministic machine of its own (RAM
// that evolves from the published pads, two memory cards, savestate slots in memory), the module
// state is exchanged between the peers around every step, and datagrams travel over an in-memory
// link with a fake clock and a seeded script of delay, loss and reorder. Nothing sleeps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "netplay/knet/knet_session_record.h"
#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_config.h"
#include "netplay/psx_netplay_internal.h"
#include "runtime/core/cpu_state.h"

namespace np_test {

constexpr size_t kToyRam = 4096;
constexpr size_t kToyCard = 128 * 1024;
constexpr uint32_t kToySaveMagic = 0x53594F54;  // "TOYS"
constexpr uint32_t kToyResumePc = 0x80010000;
constexpr uint64_t kToyCyclesPerFrame = 564480;

struct ToyMachine {
    CPUState cpu{};
    uint8_t ram[kToyRam]{};
    uint64_t cycles = 0;
    uint32_t frames = 0;
    PsxNetPad pads[2]{};
    uint8_t card[2][kToyCard]{};
    int card_present[2] = {1, 1};
    std::string card_path[2] = {"cards/card1.mcd", "cards/card2.mcd"};
    std::string save_root = "saves/states";
    std::map<int, std::vector<uint8_t>> slots;
    int pending_save = -1, pending_load = -1;
    std::vector<uint8_t> pending_blob;
    int save_failed = 0, load_failed = 0, load_completed = 0;
    uint32_t last_save_pc = 0;
    uint8_t save_salt = 0;       // a byte only this peer writes into its save files
    bool refuse_peer_states = false;
    bool slots_unloadable = false;  // the compatibility check refuses this peer's own slot files
    int diverge_at = -1;         // from this frame on the machine takes a different path
    std::vector<std::string> rebinds;  // every card rebind, in order
    int64_t* clock = nullptr;

    // One frame of the game: RAM mixes in both seats' pads and the frame count.
    void run_frame()
    {
        const uint32_t mix = uint32_t(pads[0].buttons) * 31u + uint32_t(pads[1].buttons) * 17u + pads[0].sticks[0] +
                             pads[1].sticks[1];
        for (int i = 0; i < 16; ++i) {
            const size_t at = (size_t(frames) * 37 + size_t(i) * 251) % kToyRam;
            ram[at] = uint8_t(ram[at] * 5 + mix + uint32_t(i));
        }
        if (diverge_at >= 0 && int(frames) >= diverge_at)
            ram[frames % kToyRam] ^= 0x5A;
        cpu.gpr[2] = frames;
        cpu.gpr[4] = mix;
        cpu.pc = kToyResumePc + frames * 4;  // where the frame stopped: not part of the digest
        cycles += kToyCyclesPerFrame;
        ++frames;
    }

    std::vector<uint8_t> serialize() const
    {
        std::vector<uint8_t> out(8 + kToyRam + 8 + 1);
        std::memcpy(out.data(), &kToySaveMagic, 4);
        std::memcpy(out.data() + 4, &frames, 4);
        std::memcpy(out.data() + 8, ram, kToyRam);
        std::memcpy(out.data() + 8 + kToyRam, &cycles, 8);
        out.back() = save_salt;
        return out;
    }

    bool restore(const std::vector<uint8_t>& blob)
    {
        if (blob.size() != 8 + kToyRam + 8 + 1)
            return false;
        std::memcpy(&frames, blob.data() + 4, 4);
        std::memcpy(ram, blob.data() + 8, kToyRam);
        std::memcpy(&cycles, blob.data() + 8 + kToyRam, 8);
        return true;
    }

    // The savestate service's safe point: a waiting save, then a waiting load.
    void safe_point()
    {
        if (pending_save >= 0) {
            slots[pending_save] = serialize();
            last_save_pc = kToyResumePc;
            pending_save = -1;
        }
        if (pending_load >= 0 || !pending_blob.empty()) {
            std::vector<uint8_t> blob = pending_blob.empty() ? slots[pending_load] : pending_blob;
            if (restore(blob))
                load_completed = 1;
            else
                load_failed = 1;
            pending_load = -1;
            pending_blob.clear();
        }
    }
};

// The machine the netplay module is talking to at this moment.
inline ToyMachine* g_toy = nullptr;

inline const PsxNetMachine* toy_machine()
{
    static const PsxNetMachine m = {
        [] { return *g_toy->clock; },
        nullptr,
        nullptr,
        nullptr,
        [] {},
        [](int seat, const PsxNetPad* pad) { g_toy->pads[seat] = *pad; },
        [] {
            for (PsxNetPad& p : g_toy->pads)
                p = PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
        },
        [](int) {},
        [](int seat) { return g_toy->pads[seat].buttons; },
        [](int seat, uint16_t b) { g_toy->pads[seat].buttons = b; },
        [](PsxNetDigestSource* s) {
            s->cycles = g_toy->cycles;
            s->ram = g_toy->ram;
            s->ram_bytes = kToyRam;
        },
        [](int) { return size_t(0); },
        [](int, uint8_t*) {},
        [](uint32_t ends[kNetSioParts]) { std::memset(ends, 0, sizeof(uint32_t) * kNetSioParts); },
        [] { return 0; },
        [](int slot) {
            g_toy->pending_save = slot;
            g_toy->save_failed = 0;
            g_toy->last_save_pc = 0;
            return 1;
        },
        [](int slot) {
            g_toy->pending_load = slot;
            return 1;
        },
        [](const uint8_t* d, size_t n) {
            g_toy->pending_blob.assign(d, d + n);
            return 1;
        },
        [] { return int(g_toy->pending_save >= 0 || g_toy->pending_load >= 0 || !g_toy->pending_blob.empty()); },
        [] { return std::exchange(g_toy->save_failed, 0); },
        [] { return std::exchange(g_toy->load_failed, 0); },
        [] { return std::exchange(g_toy->load_completed, 0); },
        [] { return g_toy->last_save_pc; },
        [](int slot) { return int(g_toy->slots.count(slot)); },
        [](int slot, uint8_t** data, size_t* size) {
            auto it = g_toy->slots.find(slot);
            if (it == g_toy->slots.end())
                return 0;
            *data = static_cast<uint8_t*>(std::malloc(it->second.size()));
            std::memcpy(*data, it->second.data(), it->second.size());
            *size = it->second.size();
            return 1;
        },
        [](int slot, const uint8_t* d, size_t n) {
            g_toy->slots[slot].assign(d, d + n);
            return 1;
        },
        [](int, char* reason, size_t cap) {
            if (!g_toy->slots_unloadable)
                return 1;
            std::snprintf(reason, cap, "older build");
            return 0;
        },
        [](const uint8_t* d, size_t n, char* reason, size_t cap) {
            uint32_t magic = 0;
            if (n >= 4)
                std::memcpy(&magic, d, 4);
            if (g_toy->refuse_peer_states || magic != kToySaveMagic) {
                std::snprintf(reason, cap, "not a state of this game");
                return 0;
            }
            return 1;
        },
        [](uint32_t* token, uint32_t* entry) {
            *token = 0x1234;
            *entry = kToyResumePc;
        },
        [](const char* root, uint32_t, uint32_t, const char*, uint32_t) { g_toy->save_root = root; },
        [] { return g_toy->save_root.c_str(); },
        [] { return g_toy->save_root.c_str(); },
        [] { return ""; },
        [] { return 0u; },
        // A raw snapshot is the toy's state followed by the CPU record it was taken with.
        [](const CPUState* cpu, uint32_t, uint32_t, uint8_t** data, size_t* size) {
            const std::vector<uint8_t> blob = g_toy->serialize();
            *size = blob.size() + sizeof(CPUState);
            *data = static_cast<uint8_t*>(std::malloc(*size));
            std::memcpy(*data, blob.data(), blob.size());
            std::memcpy(*data + blob.size(), cpu, sizeof(CPUState));
            return 1;
        },
        [](const uint8_t* d, size_t n, uint32_t, uint32_t, CPUState* cpu) {
            if (n < sizeof(CPUState) || !g_toy->restore(std::vector<uint8_t>(d, d + n - sizeof(CPUState))))
                return 0;
            std::memcpy(cpu, d + n - sizeof(CPUState), sizeof(CPUState));
            return 1;
        },
        [] { return 3u; },
        [] { return 1; },
        [](int slot) { return g_toy->card_path[slot].c_str(); },
        [](int slot, uint8_t* out) {
            if (!g_toy->card_present[slot])
                return -1;
            std::memcpy(out, g_toy->card[slot], kToyCard);
            return 0;
        },
        [](int slot, const uint8_t* in) {
            std::memcpy(g_toy->card[slot], in, kToyCard);
            g_toy->card_present[slot] = 1;
            return 0;
        },
        [](const char* folder) {
            g_toy->rebinds.push_back(std::string("dir:") + folder);
            for (int i = 0; i < 2; ++i)
                g_toy->card_path[i] = std::string(folder) + "/card" + std::to_string(i + 1) + ".mcd";
            return 0;
        },
        [](const char* a, const char* b) {
            g_toy->rebinds.push_back(std::string("paths:") + (a ? a : "(null)") + "|" + (b ? b : "(null)"));
            g_toy->card_path[0] = a ? a : "";
            g_toy->card_path[1] = b ? b : "";
            return 0;
        },
        [] { return 0; },
        [] {},
        // Safe points: the frame ends where the interrupt check stood.
        [] { return kToyResumePc; },
        [] { return 0u; },
        [](uint32_t pc) { return int(pc != 0); },
        [] { return 0; },
        [] {},
        [](int) {},
        [] {},
        [] { return 0; },
        // A loaded toy state is whole: nothing to resync, and the next frame simply runs.
        [](CPUState*) {},
        nullptr,
        // A frame of the toy ends between its interrupts.
        [](const CPUState*) { return 0; },
        nullptr,
        nullptr,
        // The toy's snapshots run no CRC over its RAM.
        nullptr,
        // The toy has raw snapshots only: its ring keeps them as they are.
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &m;
}

// The network between the peers: each datagram arrives after a base delay plus jitter (which
// reorders), or not at all.
struct LinkScript {
    int base_ms = 0;
    int jitter_ms = 0;
    int loss_percent = 0;
    uint32_t seed = 1;
};

class Link;

struct Peer {
    NpContext ctx{};
    ToyMachine toy;
    int index = 0;
    Link* link = nullptr;
    std::string err;  // what this peer printed on standard error while capturing
};

struct InFlight {
    int64_t at;
    uint64_t order;
    std::vector<uint8_t> bytes;
};

class Link {
public:
    int64_t now = 1000;
    LinkScript script;
    std::function<bool(int from, std::vector<uint8_t>&)> hook;  // false drops

    explicit Link(LinkScript s) : script(s), rng_(s.seed) {}

    void attach(Peer* p)
    {
        peers_.push_back(p);
        ends_.push_back(End{this, p->index});
        inbox_.emplace_back();
    }
    // Points a started session's transport at this link.
    void connect(KNetSession* s, int index)
    {
        KNetTransport& t = s->transport;
        knet_os_socket_destroy(&t.socket);
        t.mode = KNET_TRANSPORT_ICE;
        t.ice_send = &Link::send;
        t.ice_recv = &Link::recv;
        t.ice_agent = &ends_[size_t(index)];
        s->state = KNET_STATE_HELLO;
    }

private:
    struct End {
        Link* link;
        int index;
    };
    static int send(void* agent, const void* data, size_t len)
    {
        auto* e = static_cast<End*>(agent);
        Link& l = *e->link;
        for (size_t i = 0; i < l.inbox_.size(); ++i) {
            if (int(i) == e->index)
                continue;
            std::vector<uint8_t> d(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
            if (l.hook && !l.hook(e->index, d))
                continue;
            if (l.script.loss_percent && int(l.rng_() % 100) < l.script.loss_percent)
                continue;
            const int64_t delay = l.script.base_ms + (l.script.jitter_ms ? int64_t(l.rng_() % uint32_t(l.script.jitter_ms + 1)) : 0);
            l.inbox_[i].push_back(InFlight{l.now + delay, l.order_++, std::move(d)});
        }
        return int(len);
    }
    static int recv(void* agent, void* buf, size_t cap)
    {
        auto* e = static_cast<End*>(agent);
        Link& l = *e->link;
        auto& box = l.inbox_[size_t(e->index)];
        auto due = std::min_element(box.begin(), box.end(), [](const InFlight& a, const InFlight& b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
        });
        if (due == box.end() || due->at > l.now)
            return 0;
        const size_t n = std::min(cap, due->bytes.size());
        std::memcpy(buf, due->bytes.data(), n);
        box.erase(due);
        return int(n);
    }

    std::mt19937 rng_;
    uint64_t order_ = 0;
    std::vector<Peer*> peers_;
    std::vector<End> ends_;
    std::vector<std::vector<InFlight>> inbox_;
};

// Runs `body` with the peer's module state and machine in place.
inline void with_peer(Peer& p, const std::function<void()>& body)
{
    np_context_exchange(&p.ctx);
    g_toy = &p.toy;
    body();
    g_toy = nullptr;
    np_context_exchange(&p.ctx);
}

// The pad each seat holds at a tick: a fixed script, so runs can be repeated.
inline PsxNetPad scripted_pad(int seat, uint32_t tick)
{
    PsxNetPad p{uint16_t(0xFFFF ^ (1u << ((tick / 7 + uint32_t(seat) * 3) % 16))), {0x80, 0x80, 0x80, 0x80}, 1, 1};
    p.sticks[0] = uint8_t((tick * 13 + uint32_t(seat)) & 0xFF);
    p.sticks[1] = uint8_t((tick * 7) & 0xFF);
    return p;
}

struct Match {
    Link link;
    Peer host, guest;
    std::function<PsxNetPad(int seat, uint32_t tick)> pad = scripted_pad;
    bool capture = false;
    uint32_t limit = UINT32_MAX;  // a peer that has run this many frames runs no more
    bool loopback = false;        // real UDP sockets on 127.0.0.1 instead of the scripted link

    explicit Match(LinkScript script = {}, int mode = kNetModeDelaySync, int delay = 2) : link(script)
    {
        host.index = 0;
        guest.index = 1;
        for (Peer* p : {&host, &guest}) {
            p->toy.clock = &link.now;
            p->link = &link;
            link.attach(p);
        }
        mode_ = mode;
        delay_ = delay;
        // The sessions and the admission scheduler keep time with the library's monotonic clock.
        knet_os_set_monotonic_source([](void* now) { return *static_cast<int64_t*>(now); }, &link.now);
    }
    ~Match()
    {
        for (Peer* p : {&host, &guest})
            with_peer(*p, [] { psx_netplay_shutdown(); });
        knet_os_set_monotonic_source(nullptr, nullptr);
    }

    void start()
    {
        char peer[kNetAddressChars] = "";
        for (Peer* p : {&host, &guest})
            with_peer(*p, [&] {
                psx_netplay_bind_machine(toy_machine());
                PsxNetplayConfig c;
                psx_netplay_config_defaults(&c);
                c.enabled = 1;
                c.slot = p->index;
                c.mode = mode_;
                c.delay = delay_;
                c.transport = kNetTransportLan;
                psx_netplay_copy_address(c.bind, "127.0.0.1:0");
                if (loopback && p->index == 1)
                    psx_netplay_copy_address(c.peer, peer);
                ASSERT_EQ(psx_netplay_start(&c), 0);
                psx_netplay_bind_guest_saves();
                psx_netplay_bind_cpu(&p->toy.cpu);
                if (!loopback) {
                    link.connect(g_np.session, p->index);
                    return;
                }
                KNetSockAddr bound{};
                knet_os_local_addr(g_np.session->transport.socket, &bound);
                std::snprintf(peer, sizeof peer, "127.0.0.1:%u", unsigned(knet_sockaddr_port(&bound)));
            });
    }

    // One pass of each peer's frame loop, then 1 ms passes.
    void round()
    {
        for (Peer* p : {&host, &guest}) {
            if (capture)
                testing::internal::CaptureStderr();
            with_peer(*p, [&] {
                psx_netplay_pump();
                // The frame loop's barrier resumes the guest after a rollback snapshot load.
                psx_netplay_rb_flush_resume();
                if (psx_netplay_needs_local_sample()) {
                    const PsxNetPad pad = this->pad(p->index, psx_netplay_sim_tick());
                    psx_netplay_stage_local(&pad);
                }
                if (p->toy.frames < limit && psx_netplay_poll_admit()) {
                    // And after the admission, as the present does: a realignment resumes once
                    // its next tick is admitted.
                    psx_netplay_rb_flush_resume();
                    p->toy.run_frame();
                    p->toy.safe_point();
                    psx_netplay_finish_frame();
                }
            });
            if (capture)
                p->err += testing::internal::GetCapturedStderr();
        }
        link.now += 1;
    }

    // Rounds until both peers have run exactly `frames` frames, or the budget is spent.
    bool run_until(uint32_t frames, int budget)
    {
        limit = frames;
        for (int r = 0; r < budget; ++r) {
            if (host.toy.frames >= frames && guest.toy.frames >= frames)
                return true;
            round();
        }
        return false;
    }

    template <typename F>
    auto at(Peer& p, F f)
    {
        decltype(f()) out{};
        with_peer(p, [&] { out = f(); });
        return out;
    }

private:
    int mode_;
    int delay_;
};

}  // namespace np_test
