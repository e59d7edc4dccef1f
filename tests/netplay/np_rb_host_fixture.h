// A rollback host under test: the console as far as the host asks it (with a clock the test
// moves), the host bound to state of its own, and two running sessions over an in-memory link.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_session.h"
#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_internal.h"
#include "netplay/psx_netplay_machine.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "runtime/core/cpu_state.h"
#include "tests/netplay/knet_test_peers.h"

namespace np_rb_test {

// The console as far as the host asks it.
struct Console {
    uint32_t irq_pc = 0, compiled_pc = 0;
    int top_level = 0;
    int top_level_clears = 0;
    int media = 0;
    int64_t now = 5000;  // the host's millisecond clock
    uint64_t cycles = 0;
};
inline Console g_console;

inline const PsxNetMachine* test_machine()
{
    static const PsxNetMachine m = [] {
        PsxNetMachine t{};
        t.clock_ms = [] { return g_console.now; };
        t.canonicalize_pads = [] {};
        t.digest_source = [](PsxNetDigestSource* s) { s->cycles = g_console.cycles; };
        t.device_snapshot_bytes = [](int) { return size_t(0); };
        t.sio_section_ends = [](uint32_t ends[kNetSioParts]) { std::memset(ends, 0, sizeof(uint32_t) * kNetSioParts); };
        t.snapshot_raw = [](const CPUState* cpu, uint32_t, uint32_t, uint8_t** data, size_t* size) {
            *data = static_cast<uint8_t*>(std::malloc(sizeof cpu->pc));
            std::memcpy(*data, &cpu->pc, sizeof cpu->pc);
            *size = sizeof cpu->pc;
            return 1;
        };
        t.last_irq_check_pc = [] { return g_console.irq_pc; };
        t.compiled_irq_resume_pc = [] { return g_console.compiled_pc; };
        t.is_dispatchable = [](uint32_t pc) { return int(pc != 0); };
        t.top_level_resume_active = [] { return g_console.top_level; };
        t.top_level_resume_clear = [] { ++g_console.top_level_clears; };
        t.media_playing = [] { return g_console.media; };
        t.snapshot_load = [](const uint8_t* data, size_t size, uint32_t, uint32_t, CPUState* cpu) {
            if (size < sizeof cpu->pc)
                return 0;
            std::memcpy(&cpu->pc, data, sizeof cpu->pc);
            return 1;
        };
        // A state of this game begins with a PC the console can dispatch.
        t.check_state = [](const uint8_t* data, size_t size, char* reason, size_t cap) {
            uint32_t pc = 0;
            if (size >= sizeof pc)
                std::memcpy(&pc, data, sizeof pc);
            if (pc != 0)
                return 1;
            std::snprintf(reason, cap, "not a state of this game");
            return 0;
        };
        return t;
    }();
    return &m;
}

inline void sample(uint32_t, KNetInputFrame* out, void*) { out->length = 0; }
inline void publish(uint32_t, const KNetInputFrame*, uint8_t, void*) {}

// A host bound to state of its own and to a session that need not run.
struct Host {
    KNetSession* session = nullptr;
    CPUState cpu{};
    CPUState* cpu_cell = &cpu;
    QvoInputHistory history{};
    QvoHashConfirm hc{};
    uint32_t bios = 1, entry = 2;
    int players = 2, seat = 0, delay = 2;

    explicit Host(KNetSession* running = nullptr)
    {
        g_console = Console{};
        g_last_good_bb_pc = 0;
        psx_netplay_bind_machine(test_machine());
        session = running;
        if (!session) {
            KNetSessionConfig cfg{2, 0, 2, 3, 1, KNET_MAGIC, 0};
            KNetSessionCallbacks cb{sample, publish, nullptr, nullptr, nullptr};
            session = knet_session_create(&cfg, &cb);
            owned = true;
        } else {
            seat = knet_session_local_slot(session);
        }
        qvo_ih_reset(&history, 2);
        qvo_hc_reset(&hc);
        const PsxRbBinding b{&session, &cpu_cell, &history, &hc, &bios, &entry, &players, &seat, &delay, nullptr, nullptr};
        psx_netplay_rb_bind(&b);
        psx_netplay_rb_start();
    }
    ~Host()
    {
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
        if (owned)
            knet_session_destroy(session);
        psx_netplay_bind_machine(nullptr);
    }
    bool owned = false;
};

// Two running sessions; the host under test is bound to the guest's.
struct Wire {
    knet_test::FakeClock clock;
    knet_test::Peer host, guest;
    knet_test::MemLink link;
    Wire()
    {
        host.create(&clock, 2, 0, 2);
        guest.create(&clock, 2, 1, 2);
        link.attach({&host, &guest});
        for (int r = 0; r < 400 && !(knet_session_is_running(host.session) && knet_session_is_running(guest.session)); ++r)
            knet_test::pump_all(clock, {&host, &guest}, 1);
    }
    void deliver() { knet_test::pump_all(clock, {&host, &guest}, 3); }
};

}  // namespace np_rb_test
