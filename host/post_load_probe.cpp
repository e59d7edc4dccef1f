// The post-load probe: traces the 300 vblanks after a savestate load, so that a game that stalls
// after a load shows where its code spins.
#include <cstdio>

#include "host/host_diag.h"
#include "host/host_settings.h"
#include "host/present.h"
#include "platform/byte_io.h"
#include "platform/env_switch.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cop0_sr.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/host_time.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/diag/debug_server.h"
#include "runtime/diag/guest_peek.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/hle/load_accel.h"
#include "runtime/interp/interp_state.h"
#include "runtime/overlay/overlay_loader_diag.h"

namespace {

// Vblanks 1 to 32 each print a line; after that a vblank prints when its number divides by
// kProbeLineEvery (45, 60, 75 and so on), when it is stalled, or when it is the last.
inline constexpr int kProbeFullLines = 32;
inline constexpr int kProbeLineEvery = 15;
inline constexpr int kHistogramSlots = 8;
// A histogram count stops here instead of wrapping to 0, which would make the busiest PC look like
// the rarest.
inline constexpr uint32_t kCountMax = 0xFFFFFFFFu;
// Where a thread control block keeps the PC its thread goes on from.
inline constexpr uint32_t kTcbPcOffset = 136;
// Two of the game's small-data globals, at fixed offsets from its global pointer, shown as they
// stand on each line.
inline constexpr uint32_t kGpGlobalFirst = 0x9F8;
inline constexpr uint32_t kGpGlobalSecond = 0xA48;
inline constexpr int kGpRegister = 28;

// The counters whose differences each line reports.
struct ProbeCounters {
    // These are running totals, so a line prints now minus s_base. The exception is adv_longest, a
    // maximum, which is printed as read because subtracting two maxima means nothing.
    uint64_t gp0, vb_raise, vb_deliver, vb_ack, cycles, host_ms;
    uint64_t chk_entry, chk_fast_sr, chk_fast_none, chk_checks, chk_eval, chk_irq;
    uint64_t hz_hits, hz_cycles;
    uint64_t dirty_blocks, dirty_insns, dirty_pumps, stores;
    uint64_t idle_skips, idle_cycles;
    uint64_t ci_unit, ci_suppressed, ci_none, ci_sr, ci_no_delivery, ci_entered;
    uint64_t adv_steps, adv_cycles, adv_services;
    uint32_t adv_longest;  // since the previous take
};

// Counts for the first eight distinct PCs seen. Only the entries below used hold data, in the
// order in which the PCs first appeared, not by count.
struct PcHistogram {
    uint32_t pc[kHistogramSlots];
    uint32_t count[kHistogramSlots];
    int used;
};

platform::EnvSwitch s_probe_switch("PSX_POST_LOAD_PROBE");
// Vblanks still to trace; 0 means the probe is off, and post_load_probe_on_vblank then returns at
// once.
int s_post_load_probe_left = 0;
// Number of the current vblank, counted from 1 after arming.
int s_post_load_probe_i = 0;
// The counters as read at the previous vblank, or at arming for the first one.
ProbeCounters s_base{};
uint64_t s_post_load_probe_gp0_tot = 0;
// Set while the latest traced vblanks had no GP0 traffic; s_post_load_probe_stall_run is the
// length of that run so far.
int s_post_load_probe_in_stall = 0;
int s_post_load_probe_stall_run = 0;
uint64_t s_post_load_probe_swap_tot = 0, s_post_load_probe_skip_tot = 0, s_post_load_probe_dirty_tot = 0;
// Each stalled vblank adds two samples here, an interrupt-check or resume PC and the current
// function, but one to s_live_pc. The counts here therefore add up to twice the stalled vblanks
// while the slots suffice.
PcHistogram s_stall_pc{};
PcHistogram s_live_pc{};

// Samples all the counters in one go. It must run once per traced vblank and at arming: the
// device-advance take restarts its maximum, so an extra call would cut short the span that
// adv_longest covers.
ProbeCounters read_counters()
{
    ProbeCounters c{};
    c.gp0 = gpu_get_gp0_count();
    const InterruptVblankCounts vblank = interrupts_vblank_counts();
    c.vb_raise = vblank.raised;
    c.vb_deliver = vblank.delivered;
    c.vb_ack = vblank.acknowledged;
    c.cycles = psx_cycles_now();
    c.host_ms = psx_host_mono_ms();
    psx_interrupt_check_path_diag(&c.chk_entry, &c.chk_fast_sr, &c.chk_fast_none, &c.chk_checks, &c.chk_eval,
                                  &c.chk_irq);
    psx_vsync_query_hle_horizon_totals(&c.hz_hits, &c.hz_cycles);
    const InterpDiag interp = interp_diag();
    c.dirty_blocks = interp.blocks_run;
    c.dirty_insns = interp.insns_run;
    c.dirty_pumps = interp.pumps;
    c.stores = memory_guest_store_count();
    const PsxIdleSkipDiag idle = psx_idle_skip_diag();
    c.idle_skips = idle.count;
    c.idle_cycles = idle.cycles;
    overlay_loader_get_ci_skip_diag(&c.ci_unit, &c.ci_suppressed, &c.ci_none, &c.ci_sr, &c.ci_no_delivery,
                                    &c.ci_entered);
    const PsxDeviceAdvanceDiag adv = psx_device_advance_take();
    c.adv_steps = adv.steps;
    c.adv_cycles = adv.cycles;
    c.adv_services = adv.services;
    c.adv_longest = adv.longest;
    return c;
}

// The BIOS thread that runs now and the PC it goes on from when it was last interrupted (the PC its
// control block keeps); both 0 without a CPU or a thread.
struct LiveThread {
    uint32_t tcb, pc;
};
LiveThread live_thread()
{
    // The peek is made before the tcb is tested, but its word is used only when the tcb is nonzero
    // and all four bytes were read; otherwise the PC is 0 while the tcb is still returned.
    CPUState* cpu = debug_server_cpu();
    if (cpu == nullptr)
        return {0, 0};
    const uint32_t tcb = psx_sched_current_tcb(cpu);
    const GuestPeek word = guest_peek(tcb + kTcbPcOffset, 4);
    return {tcb, tcb != 0 && word.len == 4 ? platform::le_get_u32(word.bytes) : 0};
}

// A signed word of guest RAM at the global pointer plus offset; 0 without a CPU or outside RAM.
int32_t gp_global(uint32_t offset)
{
    const CPUState* cpu = debug_server_cpu();
    if (cpu == nullptr)
        return 0;
    // The address is a 32-bit sum, so it wraps like guest address arithmetic. A peek that returns
    // fewer than four bytes gives 0, which a line can't tell from a stored 0.
    const GuestPeek word = guest_peek(cpu->gpr[kGpRegister] + offset, 4);
    return word.len == 4 ? int32_t(platform::le_get_u32(word.bytes)) : 0;
}

// Looks the PC up among the used slots and raises its count, or opens a new slot with count 1.
// Once eight distinct PCs are held, a ninth is dropped, while the known ones go on counting.
void histogram_count(PcHistogram& h, uint32_t pc)
{
    for (int i = 0; i < h.used; ++i) {
        if (h.pc[i] == pc) {
            // Saturates at kCountMax.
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

void print_histogram(const char* name, const PcHistogram& h, const char* tag)
{
    std::fprintf(stderr, "post_load_probe %s (%s):", name, tag);
    for (int i = 0; i < h.used; ++i)
        std::fprintf(stderr, " 0x%08X×%u", h.pc[i], h.count[i]);
    std::fprintf(stderr, "\n");
}

// The tag tells why the histograms are printed: "end" when drawing resumed, "done-still-stalled"
// when the trace ran out during a stall.
void print_histograms(const char* tag)
{
    print_histogram("stall_pcs", s_stall_pc, tag);
    print_histogram("live_pcs", s_live_pc, tag);
}

// uint64_t is unsigned long on some platforms, so each such value is cast to match %llu in the
// format strings.
unsigned long long as_ull(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

void post_load_probe_arm_if_requested()
{
    // The variable is read again on each call, so a change made while the program runs counts from
    // the next load.
    s_probe_switch.reload();
    // Only the exact text "1" arms the probe; any other text also stops a trace that is still
    // running.
    if (s_probe_switch.text() != "1") {
        s_post_load_probe_left = 0;
        return;
    }
    // Arming during a trace starts it over: the number, totals, stall state and histograms are all
    // cleared below, so nothing of the earlier load shows up.
    s_post_load_probe_left = kPostLoadProbeVblanks;
    s_post_load_probe_i = 0;
    // Taken now so that the differences on line #1 cover the time since arming and not since
    // program start.
    s_base = read_counters();
    s_post_load_probe_gp0_tot = 0;
    s_post_load_probe_swap_tot = s_post_load_probe_skip_tot = s_post_load_probe_dirty_tot = 0;
    s_post_load_probe_in_stall = 0;
    s_post_load_probe_stall_run = 0;
    s_stall_pc = PcHistogram{};
    s_live_pc = PcHistogram{};
    gl_renderer_present_probe_reset();
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

// Runs one step of the trace: takes the differences since the last vblank, opens, extends or
// closes a stall, prints a line if one is due, and makes the new counters the base.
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
    uint64_t skip = 0, swap = 0, marks = 0;
    int forced = 0;
    // Taken on every traced vblank, printed or not, because the totals on the DONE line are summed
    // from these values.
    gl_renderer_present_probe_take(&skip, &swap, &marks, &forced);
    s_post_load_probe_swap_tot += swap;
    s_post_load_probe_skip_tot += skip;
    s_post_load_probe_dirty_tot += marks;
    const uint32_t irq_pc = psx_last_irq_check_pc();
    const uint32_t resume = psx_compiled_irq_resume_pc();
    const uint32_t func = psx_dispatch_current_func();
    const LiveThread live = live_thread();
    const int unit = int(overlay_loader_call_unit_depth());
    const int disp = int(psx_dispatch_depth());
    // A vblank counts as stalled when the GPU received no GP0 words since the previous one.
    const bool stall = gp0 == 0;
    // The first vblank with GP0 traffic closes the stall. If #40 to #44 were stalled and #45
    // draws, this prints STALL_END at #45 after 5 vblanks, then clears the histograms so that the
    // next stall starts empty.
    if (!stall && s_post_load_probe_in_stall) {
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     s_post_load_probe_i, s_post_load_probe_stall_run, irq_pc, resume, func, live.pc, debug_guest_ra(),
                     unit, disp);
        print_histograms("end");
        s_post_load_probe_in_stall = 0;
        s_post_load_probe_stall_run = 0;
        s_stall_pc = PcHistogram{};
        s_live_pc = PcHistogram{};
    }
    if (stall) {
        s_post_load_probe_in_stall = 1;
        ++s_post_load_probe_stall_run;
        // An interrupt-check PC of 0 gives no place in the code, so the compiled resume PC stands
        // in for it.
        histogram_count(s_stall_pc, irq_pc != 0 ? irq_pc : resume);
        histogram_count(s_stall_pc, func);
        histogram_count(s_live_pc, live.pc);
    }
    const int i = s_post_load_probe_i;
    // A stalled vblank is printed whatever its number, so a long stall has no gaps in the log.
    if (stall || i <= kProbeFullLines || i % kProbeLineEvery == 0 || s_post_load_probe_left == 0) {
        GPUDisplayInfo d{};
        gpu_get_display_info(&d);
        uint64_t checks = 0, entries = 0, reentry = 0, cooldown = 0;
        uint32_t dispatches = 0, in_exc = 0;
        psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
        CdromDebugSnapshot cd{};
        cdrom_debug_snapshot(&cd);
        const uint32_t sr = memory_get_sr();
        const int iec = (sr & kSrIec) != 0 ? 1 : 0;
        const int im2 = (sr & kSrIm2) != 0 ? 1 : 0;
        const CPUState* cpu = debug_server_cpu();
        const uint32_t cause = cpu != nullptr ? cpu->cop0[kPsxCop0Cause] : 0;
        // The dirty test asks the OpenGL renderer, so with another presenter the field stays 0.
        const int rect_dirty =
            host_settings().gl_active ? gl_renderer_present_rect_dirty(d.start_x, d.start_y, d.width, d.height) : 0;
        // The arguments must stay in the order of the format text. Values such as sr, istat, imask
        // and cause are the current state, while the counters are differences over one vblank.
        std::fprintf(stderr,
                     "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
                     "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
                     "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d "
                     "wait=%d boost=%d) exc=%d cool=%llu istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
                     "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu "
                     "host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu "
                     "none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) "
                     "idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
                     i, live.pc, debug_guest_ra(), irq_pc, resume, func, debug_last_store_pc(),
                     psx_idle_skip_diag().last_pc, unit,
                     disp, turbo, presented, as_ull(swap), as_ull(skip), as_ull(marks), forced | (s_force_present_after_load ? 1 : 0),
                     rect_dirty, unsigned(d.width), unsigned(d.height), unsigned(d.start_x), unsigned(d.start_y),
                     d.disabled, d.depth24, as_ull(gp0), cd.pending_active, unsigned(cd.pending_cmd), cd.present_delay,
                     cd.reading, cd.read_delay, cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active() ? 1 : 0,
                     int(cdrom_savestate_boost_vblanks_remaining()), psx_get_in_exception(), as_ull(cooldown),
                     interrupts_get_istat(), interrupts_get_imask(), as_ull(now.vb_raise - b.vb_raise), as_ull(now.vb_deliver - b.vb_deliver),
                     as_ull(now.vb_ack - b.vb_ack), live.tcb, gp_global(kGpGlobalFirst), gp_global(kGpGlobalSecond),
                     as_ull(now.dirty_blocks - b.dirty_blocks),
                     as_ull(now.dirty_insns - b.dirty_insns), as_ull(now.dirty_pumps - b.dirty_pumps),
                     as_ull(now.stores - b.stores), sr, iec, im2, cause, as_ull(now.cycles - b.cycles),
                     double(now.host_ms - b.host_ms), as_ull(now.chk_entry - b.chk_entry),
                     as_ull(now.chk_fast_sr - b.chk_fast_sr), as_ull(now.chk_fast_none - b.chk_fast_none),
                     as_ull(now.chk_checks - b.chk_checks), as_ull(now.chk_eval - b.chk_eval), as_ull(now.chk_irq - b.chk_irq),
                     as_ull(now.ci_unit - b.ci_unit), as_ull(now.ci_suppressed - b.ci_suppressed), as_ull(now.ci_none - b.ci_none),
                     as_ull(now.ci_sr - b.ci_sr), as_ull(now.ci_no_delivery - b.ci_no_delivery),
                     as_ull(now.ci_entered - b.ci_entered), as_ull(now.adv_steps - b.adv_steps),
                     as_ull(now.adv_cycles - b.adv_cycles), now.adv_longest, as_ull(now.adv_services - b.adv_services),
                     as_ull(now.idle_skips - b.idle_skips), as_ull(now.idle_cycles - b.idle_cycles),
                     as_ull(now.hz_hits - b.hz_hits), as_ull(now.hz_cycles - b.hz_cycles));
    }
    // Moved on at every vblank, also when no line was printed, so line #45 reports one vblank and
    // not the fifteen since #30.
    s_base = now;
    // A stall that is still open has not printed its histograms yet, because that happens when
    // drawing resumes, so they are printed here before the trace ends.
    if (s_post_load_probe_left == 0) {
        if (s_post_load_probe_in_stall)
            print_histograms("done-still-stalled");
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", i,
                     as_ull(s_post_load_probe_swap_tot), as_ull(s_post_load_probe_skip_tot), as_ull(s_post_load_probe_dirty_tot),
                     as_ull(s_post_load_probe_gp0_tot));
    }
}

// 0 when the probe is off or its trace is over.
int post_load_probe_remaining() { return s_post_load_probe_left; }
