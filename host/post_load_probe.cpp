// The post-load probe: traces the 300 vblanks after a savestate load, so that a game that stalls
// after a load shows where its code spins.
#include <cstdio>

#include "host/host_diag.h"
#include "host/present.h"
#include "platform/env_switch.h"
#include "runtime/core/cop0_sr.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/host_time.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/diag/debug_server.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/hle/load_accel.h"

namespace {

inline constexpr int kProbeFullLines = 32;
inline constexpr int kProbeLineEvery = 15;
inline constexpr int kHistogramSlots = 8;
inline constexpr uint32_t kCountMax = 0xFFFFFFFFu;

// The counters whose differences each line reports.
struct ProbeCounters {
    uint64_t gp0, vb_raise, vb_deliver, vb_ack, cycles, host_ms;
    uint64_t chk_entry, chk_fast_sr, chk_fast_none, chk_checks, chk_eval, chk_irq;
    uint64_t hz_hits, hz_cycles;
};

struct PcHistogram {
    uint32_t pc[kHistogramSlots];
    uint32_t count[kHistogramSlots];
    int used;
};

platform::EnvSwitch s_probe_switch("PSX_POST_LOAD_PROBE");
int s_post_load_probe_left = 0;
int s_post_load_probe_i = 0;
ProbeCounters s_base{};
uint64_t s_post_load_probe_gp0_tot = 0;
int s_post_load_probe_in_stall = 0;
int s_post_load_probe_stall_run = 0;
PcHistogram s_stall_pc{};

ProbeCounters read_counters()
{
    ProbeCounters c{};
    c.gp0 = gpu_get_gp0_count();
    c.vb_raise = g_vblank_raise_count;
    c.vb_deliver = g_vblank_deliver_count;
    c.vb_ack = g_vblank_ack_count;
    c.cycles = psx_get_cycle_count();
    c.host_ms = psx_host_mono_ms();
    psx_interrupt_check_path_diag(&c.chk_entry, &c.chk_fast_sr, &c.chk_fast_none, &c.chk_checks, &c.chk_eval,
                                  &c.chk_irq);
    psx_vsync_query_hle_horizon_totals(&c.hz_hits, &c.hz_cycles);
    return c;
}

void histogram_count(PcHistogram& h, uint32_t pc)
{
    for (int i = 0; i < h.used; ++i) {
        if (h.pc[i] == pc) {
            if (h.count[i] != kCountMax)
                ++h.count[i];
            return;
        }
    }
    if (h.used < kHistogramSlots) {
        h.pc[h.used] = pc;
        h.count[h.used] = 1;
        ++h.used;
    }
}

void print_histogram(const char* tag)
{
    std::fprintf(stderr, "post_load_probe stall_pcs (%s):", tag);
    for (int i = 0; i < s_stall_pc.used; ++i)
        std::fprintf(stderr, " 0x%08X×%u", s_stall_pc.pc[i], s_stall_pc.count[i]);
    std::fprintf(stderr, "\n");
}

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

void post_load_probe_arm_if_requested()
{
    s_probe_switch.reload();
    if (s_probe_switch.text() != "1") {
        s_post_load_probe_left = 0;
        return;
    }
    s_post_load_probe_left = kPostLoadProbeVblanks;
    s_post_load_probe_i = 0;
    s_base = read_counters();
    s_post_load_probe_gp0_tot = 0;
    s_post_load_probe_in_stall = 0;
    s_post_load_probe_stall_run = 0;
    s_stall_pc = PcHistogram{};
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void post_load_probe_on_vblank(int turbo, int presented)
{
    if (s_post_load_probe_left <= 0)
        return;
    ++s_post_load_probe_i;
    --s_post_load_probe_left;
    const ProbeCounters now = read_counters();
    const ProbeCounters& b = s_base;
    const uint64_t gp0 = now.gp0 - b.gp0;
    s_post_load_probe_gp0_tot += gp0;
    const uint32_t irq_pc = psx_last_irq_check_pc();
    const uint32_t resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;
    const bool stall = gp0 == 0;
    if (!stall && s_post_load_probe_in_stall) {
        std::fprintf(stderr, "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X)\n",
                     s_post_load_probe_i, s_post_load_probe_stall_run, irq_pc, resume, func);
        print_histogram("end");
        s_post_load_probe_in_stall = 0;
        s_post_load_probe_stall_run = 0;
        s_stall_pc = PcHistogram{};
    }
    if (stall) {
        s_post_load_probe_in_stall = 1;
        ++s_post_load_probe_stall_run;
        histogram_count(s_stall_pc, irq_pc != 0 ? irq_pc : resume);
        histogram_count(s_stall_pc, func);
    }
    const int i = s_post_load_probe_i;
    if (stall || i <= kProbeFullLines || i % kProbeLineEvery == 0 || s_post_load_probe_left == 0) {
        GPUDisplayInfo d{};
        gpu_get_display_info(&d);
        uint64_t checks = 0, entries = 0, reentry = 0, cooldown = 0;
        uint32_t dispatches = 0, in_exc = 0;
        psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
        const uint32_t sr = memory_get_sr();
        const int iec = (sr & kSrIec) != 0 ? 1 : 0;
        const int im2 = (sr & kSrIm2) != 0 ? 1 : 0;
        std::fprintf(stderr,
                     "post_load_probe #%d: ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X turbo=%d "
                     "reached=%d force=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu exc=%d cool=%llu istat=0x%X "
                     "imask=0x%X vb(r=%llu d=%llu a=%llu) sr=0x%08X iec=%d im2=%d cyc=%llu host_ms=%.2f chk(e=%llu "
                     "fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) hz(n=%llu cyc=%llu)\n",
                     i, debug_guest_ra(), irq_pc, resume, func, g_debug_last_store_pc, turbo, presented,
                     s_force_present_after_load ? 1 : 0, unsigned(d.width), unsigned(d.height), unsigned(d.start_x),
                     unsigned(d.start_y), d.disabled, d.depth24, ull(gp0), psx_get_in_exception(), ull(cooldown), i_stat,
                     i_mask, ull(now.vb_raise - b.vb_raise), ull(now.vb_deliver - b.vb_deliver),
                     ull(now.vb_ack - b.vb_ack), sr, iec, im2,
                     ull(now.cycles - b.cycles), double(now.host_ms - b.host_ms), ull(now.chk_entry - b.chk_entry),
                     ull(now.chk_fast_sr - b.chk_fast_sr), ull(now.chk_fast_none - b.chk_fast_none),
                     ull(now.chk_checks - b.chk_checks), ull(now.chk_eval - b.chk_eval), ull(now.chk_irq - b.chk_irq),
                     ull(now.hz_hits - b.hz_hits), ull(now.hz_cycles - b.hz_cycles));
    }
    s_base = now;
    if (s_post_load_probe_left == 0) {
        if (s_post_load_probe_in_stall)
            print_histogram("done-still-stalled");
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", i,
                     0ull, 0ull, 0ull, ull(s_post_load_probe_gp0_tot));
    }
}

int post_load_probe_remaining() { return s_post_load_probe_left; }
