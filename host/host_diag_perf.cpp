// Performance lines, the benchmark window and the FPS readout.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host_diag.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/netplay_timing.h"
#include "netplay/psx_netplay.h"
#include "platform/env_switch.h"
#include "platform/sdl_shim.h"
#include "runtime/core/host_time.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/diag/debug_server.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/interp/interp_state.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_loader_diag.h"
#include "runtime/spu/audio_trace.h"

#include <algorithm>

namespace {

inline constexpr double kMsPerSecond = 1000.0;
// Guest CPU cycles in one second at full speed (44100 x 768); the FPS readout divides by it to
// turn cycles into guest seconds.
inline constexpr double kPsxClockHz = 33868800.0;
inline constexpr double kNtscHz = 59.94;
inline constexpr double kPalHz = 50.0;
inline constexpr int kFpsOsdMs = 1500;
inline constexpr int kTitleChars = 256;
inline constexpr int kStatusChars = 96;
inline constexpr int kGapCapacity = 128;
inline constexpr int kPercentile = 95;
inline constexpr double kUsPerMs = 1000.0;
inline constexpr double kPixelsPerMpix = 1e6;

// The OpenGL renderer's upload counters, in the order gl_renderer_runtime_diag gives them.
enum GlUpload { kGlCalls, kGlRects, kGlPixels, kGlConvertTicks, kGlUploadTicks, kGlDrawTicks, kGlUploadCount };

// One reading of the counters that both the benchmark line and the cadence line subtract. The
// times are host counter ticks, which ticks_ms converts. The hot_native pair,
// shadow_first_divergence and capture_last_dispatch_delta are printed as read, without a
// difference.
struct RuntimePerfSnapshot {
    uint64_t now, frames, guest_work, pacer, autocapture, provider_poll, dirty_insns, dirty_dispatches;
    // The overlay loader and its capture.
    uint64_t overlay_native, overlay_interp, overlay_stale;
    uint32_t overlay_loads, overlay_invalidations, overlay_unregistered, overlay_revalidations;
    uint32_t hot_native;
    uint64_t hot_native_count;
    uint64_t shadow_calls, shadow_divergences;
    uint32_t shadow_first_divergence;
    uint32_t capture_triggers;
    uint64_t capture_last_dispatch_delta;
    int capture_overlays;
};

// What a cadence line compares besides the snapshot.
struct CadenceSample {
    RuntimePerfSnapshot snap;
    uint64_t spu_frames;
    // Indexed by GlUpload. gl_renderer_runtime_diag fills the whole array, so the enum must keep
    // the renderer's order and count.
    uint64_t gl[kGlUploadCount];
    // Microseconds, unlike the tick counts in the snapshot. The total is printed as a difference,
    // the maximum and the last as they stand.
    uint64_t load_total_us, load_max_us, load_last_us;
};

// State of the performance lines. runtime_perf_body_begin fills it from the switches on its first
// call; the timers then add to the running totals, and the two reports subtract an earlier
// snapshot from the current one. The totals are not cleared between reports, so the benchmark and
// the cadence line can overlap without disturbing each other's sums.
struct RuntimePerf {
    bool initialised = false;
    bool enabled = false;
    uint32_t interval_ms = kPerfIntervalDefaultMs;
    // Stays 1 while diagnostics are off, which keeps ticks_ms from dividing by zero;
    // fps_print_timing_line takes 1 as "not read yet".
    uint64_t frequency = 1;
    // Counter at the end of the last vblank body; 0 means none has ended yet, so there is no guest
    // stretch to measure.
    uint64_t last_end = 0;
    uint64_t guest_work = 0, pacer = 0, autocapture = 0, provider_poll = 0;
    bool bench_on = false, bench_started = false, bench_done = false;
    uint64_t bench_start = 0, bench_end = 0;
    RuntimePerfSnapshot bench_snap{};
    bool have_base = false;
    CadenceSample base{};
};

RuntimePerf g_runtime_perf;
platform::EnvSwitch s_perf_switch("PSX_RUNTIME_PERF_DIAG");
platform::EnvSwitch s_perf_ms_switch("PSX_RUNTIME_PERF_DIAG_MS");
platform::EnvSwitch s_bench_switch("PSX_BENCH_WINDOW");
platform::EnvSwitch s_fps_switch("PSX_FPS_TELEMETRY");

uint64_t counter_now()
{
    uint64_t t = 0;
    psx_host_clock().counter(&t);
    return t;
}

// With a counter of 10,000,000 ticks per second, 25,000 ticks give 25,000 x 1000 / 10,000,000 =
// 2.5 ms.
double ticks_ms(uint64_t ticks) { return double(ticks) * kMsPerSecond / double(g_runtime_perf.frequency); }

// Takes the time from the caller, so that the snapshot and the caller's own test of the elapsed
// time use the same stamp.
RuntimePerfSnapshot runtime_perf_snapshot(uint64_t now)
{
    const RuntimePerf& p = g_runtime_perf;
    RuntimePerfSnapshot s{};
    s.now = now;
    s.frames = debug_frame_count();
    s.guest_work = p.guest_work;
    s.pacer = p.pacer;
    s.autocapture = p.autocapture;
    s.provider_poll = p.provider_poll;
    const InterpDiag interp = interp_diag();
    s.dirty_insns = interp.insns_run;
    s.dirty_dispatches = interp.window_dispatches;
    OverlayLoaderCounters c{};
    overlay_loader_get_counters(&c);
    s.overlay_native = c.native_dispatches;
    s.overlay_interp = c.interp_results;
    s.overlay_stale = c.stale_passed;
    s.overlay_loads = uint32_t(c.shards);
    s.overlay_invalidations = c.invalidations;
    s.overlay_unregistered = c.no_manifest;
    s.overlay_revalidations = c.revalidations;
    overlay_loader_take_hot_native(&s.hot_native, &s.hot_native_count);
    overlay_loader_get_shadow_summary(&s.shadow_calls, &s.shadow_divergences, &s.shadow_first_divergence);
    // Needed as an argument for the status call; the value is not kept.
    uint32_t capture_enabled = 0;
    overlay_autocapture_get_status(&capture_enabled, &s.capture_triggers, &s.capture_last_dispatch_delta);
    s.capture_overlays = overlay_capture_count();
    return s;
}

CadenceSample cadence_sample(uint64_t now)
{
    CadenceSample c{};
    c.snap = runtime_perf_snapshot(now);
    AudioTraceStats audio{};
    audio_trace_get_stats(&audio);
    // Counts the SPU output tap, which read_switches arms when diagnostics are on.
    c.spu_frames = audio.taps[kAudioTapSpuOut].frames;
    gl_renderer_runtime_diag(c.gl);
    overlay_loader_get_load_timing(&c.load_total_us, &c.load_max_us, &c.load_last_us);
    return c;
}

// Reads the characters from begin up to, but not including, end. An empty range, a sign, a space
// or any other non-digit fails, and out is written after the last digit has passed. "12" goes 0,
// 1, 1 x 10 + 2 = 12.
bool parse_u64(const char* begin, const char* end, uint64_t* out)
{
    if (begin == end)
        return false;
    uint64_t v = 0;
    for (const char* c = begin; c != end; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        v = v * 10 + uint64_t(*c - '0');
    }
    *out = v;
    return true;
}

void read_switches()
{
    RuntimePerf& p = g_runtime_perf;
    // Set before the enabled test, so a run without diagnostics also looks at the switches once
    // and not at every vblank.
    p.initialised = true;
    p.enabled = s_perf_switch.on_nonempty();
    if (!p.enabled)
        return;
    const uint64_t f = psx_host_counter_frequency();
    // A clock that reports no frequency counts as 1 tick per second, because every conversion to
    // milliseconds divides by this.
    p.frequency = f != 0 ? f : 1;
    // The cadence line's SPU rate is the SPU output tap's count.
    audio_trace_arm_taps();
    // The parser leaves interval_ms alone when it fails, so a bad text is reported and the default
    // of 5000 ms stays in force.
    if (s_perf_ms_switch.is_set() && !runtime_perf_parse_interval(s_perf_ms_switch.text().c_str(), &p.interval_ms))
        std::fprintf(stderr, "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", s_perf_ms_switch.text().c_str());
    if (s_bench_switch.is_set()) {
        // bench_on is set after both ends have parsed; a bad window is reported and the cadence
        // lines go on without a benchmark.
        if (runtime_perf_parse_bench_window(s_bench_switch.text().c_str(), &p.bench_start, &p.bench_end))
            p.bench_on = true;
        else
            std::fprintf(stderr,
                         "corvane: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n",
                         s_bench_switch.text().c_str());
    }
    std::printf("corvane: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_on)
        std::printf(", bench=%llu:%llu", static_cast<unsigned long long>(p.bench_start),
                    static_cast<unsigned long long>(p.bench_end));
    std::printf("\n");
    std::fflush(stdout);
}

// Goes from waiting to started to done, one step at most per call. With 100:400 the snapshot is
// taken when the frame count is 100 and the line is printed at 400, giving frames=300. Both ends
// are matched by equality, so this must run at each frame count that may be an end.
void bench_window_tick(uint64_t now)
{
    RuntimePerf& p = g_runtime_perf;
    if (!p.bench_on || p.bench_done)
        return;
    if (p.bench_started && debug_frame_count() == p.bench_end) {
        const RuntimePerfSnapshot b = runtime_perf_snapshot(now);
        const RuntimePerfSnapshot& a = p.bench_snap;
        std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                    "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                    "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                    "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                    "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                    static_cast<unsigned long long>(p.bench_start), static_cast<unsigned long long>(p.bench_end),
                    static_cast<unsigned long long>(b.frames - a.frames), ticks_ms(b.now - a.now),
                    ticks_ms(b.guest_work - a.guest_work), ticks_ms(b.pacer - a.pacer),
                    ticks_ms(b.autocapture - a.autocapture), ticks_ms(b.provider_poll - a.provider_poll),
                    static_cast<unsigned long long>(b.dirty_insns - a.dirty_insns),
                    static_cast<unsigned long long>(b.dirty_dispatches - a.dirty_dispatches),
                    static_cast<unsigned long long>(b.overlay_native - a.overlay_native),
                    static_cast<unsigned long long>(b.overlay_interp - a.overlay_interp), b.overlay_loads - a.overlay_loads,
                    b.overlay_invalidations - a.overlay_invalidations, b.overlay_unregistered - a.overlay_unregistered,
                    static_cast<unsigned long long>(b.overlay_stale - a.overlay_stale),
                    b.overlay_revalidations - a.overlay_revalidations, b.capture_triggers - a.capture_triggers,
                    b.capture_overlays - a.capture_overlays,
                    static_cast<unsigned long long>(b.capture_last_dispatch_delta));
        std::fflush(stdout);
        // Makes the report a single one: later calls return at the top until runtime_perf_reload
        // clears the state.
        p.bench_done = true;
    } else if (!p.bench_started && debug_frame_count() == p.bench_start) {
        p.bench_snap = runtime_perf_snapshot(now);
        p.bench_started = true;
    }
}

// FPS readout state.
int s_fps_telemetry_enabled = -1;
// 1 adds the [GUEST] line to each report. Like the enabled flag it is -1 until the switch has been
// read; the hotkey changes the enabled flag and leaves this one alone.
int s_fps_telemetry_log = -1;
// The window's own title, saved before the readout is appended to it, so that it can be put back.
std::string s_fps_base_title;
// Readings at the start of the current window; a time of 0 means that there is no reference and
// the next tick must take one.
uint64_t s_fps_last_time = 0, s_fps_last_frame = 0, s_fps_last_vblank = 0, s_fps_last_cycles = 0;

void fps_read_switch()
{
    // Once a value is known it stands, so a toggle by the hotkey is not overwritten by the switch
    // on the next tick.
    if (s_fps_telemetry_enabled >= 0)
        return;
    const bool on = s_fps_switch.on_nonempty();
    s_fps_telemetry_enabled = on ? 1 : 0;
    // Tests position 0 alone: a text that starts with '2' turns the extra log line on.
    s_fps_telemetry_log = s_fps_switch.text().rfind('2', 0) == 0 ? 1 : 0;
}

// Prints averages per frame over what has gathered since the last report. The caller must make
// sure that at least one frame was timed, because the frame count is the divisor.
void fps_print_timing_line(double game, double realtime)
{
    const NetplayTimingTotals totals = netplay_timing_take();
    const uint64_t n = totals.frames;
    uint32_t gaps[kGapCapacity];
    const int count = netplay_take_present_gaps(gaps, kGapCapacity);
    // The percentile and the maximum are picked by position, which needs ascending order.
    std::sort(gaps, gaps + count);
    // Index of the 95th percentile, counted from zero: 20 gaps give (1900 - 95) / 100 = 18, the
    // 19th smallest; a single gap gives 0. The index stays below count, and no gaps print as 0.
    const uint32_t p95 = count > 0 ? gaps[(count * kPercentile - kPercentile) / 100] : 0;
    const uint32_t max = count > 0 ? gaps[count - 1] : 0;
    // With performance diagnostics off the stored frequency is still 1, so the host is asked for
    // the real one.
    const double f = double(g_runtime_perf.frequency > 1 ? g_runtime_perf.frequency : psx_host_counter_frequency());
    // The replay figure is replayed ticks per hundred timed frames: 30 ticks over 120 frames print
    // as 25%.
    std::fprintf(stderr,
                 "[FPS] game: %.1f fps (%.2fx) | frames: %llu | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% "
                 "present_gap_p95=%u ms max=%u ms (n=%llu)\n",
                 game, realtime, static_cast<unsigned long long>(debug_frame_count()),
                 double(totals.guest_ticks) * kMsPerSecond / f / double(n),
                 double(totals.admit_ticks) * kMsPerSecond / f / double(n),
                 100.0 * double(psx_netplay_rb_take_replay_ticks()) / double(n), p95, max, static_cast<unsigned long long>(n));
}

}  // namespace

// A number out of range is pulled to the nearest limit: "100" and "-5" give 250, "9999999" gives
// 600000. Text after the digits, as in "500ms", fails and leaves out untouched.
bool runtime_perf_parse_interval(const char* text, uint32_t* out)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise make a good number fail.
    errno = 0;
    char* end = nullptr;
    // Kept as a signed 64-bit value until it has been clamped; narrowed first, a negative number
    // would wrap to a large interval.
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0)
        return false;
    *out = uint32_t(std::clamp<long long>(v, kPerfIntervalMinMs, kPerfIntervalMaxMs));
    return true;
}

// Splits at the first colon: "60:660" gives 60 and 660. A second colon lands in the end part and
// fails there as a non-digit, and so does an empty half. Neither output is written unless the
// whole text is valid.
bool runtime_perf_parse_bench_window(const char* text, uint64_t* start, uint64_t* end)
{
    if (text == nullptr)
        return false;
    const std::string s(text);
    const size_t colon = s.find(':');
    if (colon == std::string::npos)
        return false;
    uint64_t a = 0, b = 0;
    if (!parse_u64(s.data(), s.data() + colon, &a) || !parse_u64(s.data() + colon + 1, s.data() + s.size(), &b))
        return false;
    if (a < 1 || b <= a)
        return false;
    *start = a;
    *end = b;
    return true;
}

bool runtime_perf_enabled() { return g_runtime_perf.enabled; }
uint32_t runtime_perf_interval_ms() { return g_runtime_perf.interval_ms; }

// The switches are reread first, then the state goes back to its defaults. With initialised false
// again, the next runtime_perf_body_begin applies the new values; until then diagnostics count as
// off. The FPS flags return to -1 for the same reason, while the saved title and the sampling
// references stay.
void runtime_perf_reload()
{
    s_perf_switch.reload();
    s_perf_ms_switch.reload();
    s_bench_switch.reload();
    s_fps_switch.reload();
    g_runtime_perf = RuntimePerf{};
    s_fps_telemetry_enabled = -1;
    s_fps_telemetry_log = -1;
}

// Must come first in the vblank body, as it is what turns diagnostics on. The time from the last
// runtime_perf_body_end to this call counts as guest work: an end at 1000 and a start at 1500 add
// 500 ticks.
void runtime_perf_body_begin()
{
    if (!g_runtime_perf.initialised)
        read_switches();
    if (!g_runtime_perf.enabled)
        return;
    const uint64_t now = counter_now();
    RuntimePerf& p = g_runtime_perf;
    // The second test means last_end <= now; a counter that stepped back would make the unsigned
    // difference enormous.
    if (p.last_end != 0 && p.last_end - 1 < now)
        p.guest_work += now - p.last_end;
    // Runs after the guest stretch has been added, so that a window's snapshots include the guest
    // work up to this moment.
    bench_window_tick(now);
}

// The first call while enabled stores a base and prints nothing. Later calls return until
// interval_ms has passed, then print the change since the base and make the new sample the next
// base.
void runtime_perf_diag_tick()
{
    RuntimePerf& p = g_runtime_perf;
    if (!p.enabled)
        return;
    const uint64_t now = counter_now();
    if (p.have_base && ticks_ms(now - p.base.snap.now) < double(p.interval_ms))
        return;
    const CadenceSample now_sample = cadence_sample(now);
    if (!p.have_base) {
        p.base = now_sample;
        p.have_base = true;
        return;
    }
    const CadenceSample& base = p.base;
    const RuntimePerfSnapshot& snap = now_sample.snap;
    const RuntimePerfSnapshot& b = base.snap;
    // At least the interval, thus 0.25 s or more, so the divisions by secs below are sound.
    const double secs = ticks_ms(now - b.now) / kMsPerSecond;
    // A count per second: 300 frames in 5 s print as 60.00 Hz. The next helper does the same for
    // ticks, giving milliseconds of work per second of wall time.
    const auto per_s = [&](uint64_t d) { return double(d) / secs; };
    const auto ms_per_s = [&](uint64_t d) { return ticks_ms(d) / secs; };
    const auto gl = [&](GlUpload i) { return now_sample.gl[i] - base.gl[i]; };
    double fill = 0, target = 0, adjust = 0;
    uint64_t under = 0, over = 0;
    int legacy = 0, rate = 0;
    psx_audio_out_stats(&fill, &target, &under, &over, &adjust, &legacy, &rate);
    std::printf("corvane: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
                "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
                "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
                "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native=0x%08X/+%llu shadow=+%llu "
                "div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; "
                "capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
                per_s(snap.frames - b.frames), per_s(now_sample.spu_frames - base.spu_frames), fill,
                static_cast<unsigned long long>(under), static_cast<unsigned long long>(over), adjust,
                per_s(gl(kGlCalls)), per_s(gl(kGlRects)), per_s(gl(kGlPixels)) / kPixelsPerMpix,
                ms_per_s(gl(kGlConvertTicks)), ms_per_s(gl(kGlUploadTicks)), ms_per_s(gl(kGlDrawTicks)),
                ms_per_s(snap.guest_work - b.guest_work), ms_per_s(snap.pacer - b.pacer),
                ms_per_s(snap.autocapture - b.autocapture), ms_per_s(snap.provider_poll - b.provider_poll),
                per_s(snap.dirty_insns - b.dirty_insns), per_s(snap.dirty_dispatches - b.dirty_dispatches),
                static_cast<unsigned long long>(snap.overlay_native - b.overlay_native),
                static_cast<unsigned long long>(snap.overlay_interp - b.overlay_interp), snap.hot_native,
                static_cast<unsigned long long>(snap.hot_native_count),
                static_cast<unsigned long long>(snap.shadow_calls - b.shadow_calls),
                static_cast<unsigned long long>(snap.shadow_divergences - b.shadow_divergences),
                snap.shadow_first_divergence, snap.overlay_loads - b.overlay_loads,
                snap.overlay_revalidations - b.overlay_revalidations,
                double(now_sample.load_total_us - base.load_total_us) / kUsPerMs,
                double(now_sample.load_max_us) / kUsPerMs, double(now_sample.load_last_us) / kUsPerMs,
                snap.capture_triggers - b.capture_triggers, snap.capture_overlays - b.capture_overlays,
                static_cast<unsigned long long>(snap.capture_last_dispatch_delta));
    std::fflush(stdout);
    // Has to follow the printing, since base and b refer into p.base and would otherwise show the
    // new sample minus itself.
    p.base = now_sample;
}

// The stamp opens the guest stretch that the next runtime_perf_body_begin closes, so work done
// after this call is counted as guest time.
void runtime_perf_body_end()
{
    if (g_runtime_perf.enabled)
        g_runtime_perf.last_end = counter_now();
}

// The 0 given while diagnostics are off is not a usable time; the matching add call ignores it
// because it tests the same flag. Both calls of a pair must therefore come after
// runtime_perf_body_begin has read the switches, with no reload between them.
uint64_t runtime_perf_timer_begin() { return g_runtime_perf.enabled ? counter_now() : 0; }

// Adds the ticks since t0 to a running total, as the two functions below do; the reports take
// differences of it.
void runtime_perf_add_pacer(uint64_t t0)
{
    if (g_runtime_perf.enabled)
        g_runtime_perf.pacer += counter_now() - t0;
}

void runtime_perf_add_autocapture(uint64_t t0)
{
    if (g_runtime_perf.enabled)
        g_runtime_perf.autocapture += counter_now() - t0;
}

void runtime_perf_add_provider_poll(uint64_t t0)
{
    if (g_runtime_perf.enabled)
        g_runtime_perf.provider_poll += counter_now() - t0;
}

// Reads the switch on first use, so callers need no set-up call.
bool fps_readout_enabled()
{
    fps_read_switch();
    return s_fps_telemetry_enabled == 1;
}

// Zeroing the time makes the next fps_readout_tick start a fresh window; without it, a pause would
// be averaged into the next figures.
void fps_readout_reset_reference() { s_fps_last_time = s_fps_last_frame = s_fps_last_vblank = s_fps_last_cycles = 0; }

void fps_readout_reset_session()
{
    // An empty title makes the next reference tick read the title of the new session's window.
    s_fps_base_title.clear();
    fps_readout_reset_reference();
}

void fps_readout_toggle()
{
    // The switch must be read before the flip: an unread -1 would turn to 1 even where the switch
    // had already set the readout on.
    fps_read_switch();
    s_fps_telemetry_enabled = s_fps_telemetry_enabled == 1 ? 0 : 1;
    host_osd_push(s_fps_telemetry_enabled ? "FPS readout on" : "FPS readout off", kFpsOsdMs);
    if (!s_fps_telemetry_enabled) {
        // The title goes back before the saved text is cleared below. It is empty if the readout
        // was on too briefly to take a reference, and then the window is left alone.
        if (host_settings().window != nullptr && !s_fps_base_title.empty())
            platform::sdl_set_window_title(host_settings().window, s_fps_base_title.c_str());
        host_osd_set_status(nullptr);
        s_fps_base_title.clear();
    }
    fps_readout_reset_reference();
}

// Samples once per call but reports once per window of at least one second. The first tick after a
// reset stores the references; nothing is sampled inside a netplay load barrier.
void fps_readout_tick()
{
    if (!fps_readout_enabled() || psx_netplay_in_load_barrier())
        return;
    const uint64_t now = counter_now();
    const uint64_t f = psx_host_counter_frequency() != 0 ? psx_host_counter_frequency() : 1;
    if (s_fps_last_time == 0) {
        s_fps_last_time = now;
        s_fps_last_frame = debug_frame_count();
        s_fps_last_vblank = interrupts_vblank_counts().raised;
        s_fps_last_cycles = psx_cycles_now();
        // Saved while empty and not at every new reference, because after the first report the
        // window's title already carries the readout, which would then be appended twice.
        if (s_fps_base_title.empty() && host_settings().window != nullptr)
            s_fps_base_title = platform::sdl_window_title(host_settings().window);
        return;
    }
    // f counter ticks are one second, so a window is a second or a little longer; the rates below
    // divide by its real length.
    if (now - s_fps_last_time < f)
        return;
    const uint64_t vblanks = interrupts_vblank_counts().raised;
    const uint64_t cycle = psx_cycles_now();
    const double window = double(now - s_fps_last_time) / double(f);
    // Vblanks raised per host second: 90 in a window of 1.5 s give 60 Hz.
    const double game = double(vblanks - s_fps_last_vblank) / window;
    const double nominal = gpu_video_standard_is_pal() ? kPalHz : kNtscHz;
    // Guest seconds per host second: 50,803,200 cycles are 1.5 guest seconds, so over a 1.5 s
    // window the result is 1.0, shown as 100%.
    const double realtime = double(cycle - s_fps_last_cycles) / kPsxClockHz / window;
    const double host = double(debug_frame_count() - s_fps_last_frame) / window;
    // Taken before the reference is overwritten two lines down, for the [GUEST] line.
    const uint64_t cycles = cycle - s_fps_last_cycles;
    s_fps_last_vblank = vblanks;
    s_fps_last_cycles = cycle;
    const bool show_display = host_settings().frame_interpolation != 0;
    // The refresh rate from the host settings, not a measured one; it is shown when frame
    // interpolation is on.
    const double display = host_settings().host_refresh_hz;
    // A headless run skips the title and the on-screen status but still prints to stderr.
    if (!host_settings().headless) {
        // snprintf cuts a long title to fit the buffer; the saved title is untouched, so switching
        // the readout off restores it whole.
        char title[kTitleChars];
        char status[kStatusChars];
        if (show_display) {
            std::snprintf(title, sizeof title, "%s  [Guest %.1f Hz/%.0f  %.0f%% RT | Host %.0f | Display %.0f fps]",
                          s_fps_base_title.c_str(), game, nominal, 100.0 * realtime, host, display);
            std::snprintf(status, sizeof status, "Guest %.1f Hz/%.0f  %.0f%% RT | Host %.0f | Display %.0f FPS", game,
                          nominal, 100.0 * realtime, host, display);
        } else {
            std::snprintf(title, sizeof title, "%s  [Guest %.1f Hz/%.0f  %.0f%% RT | Host %.0f fps]",
                          s_fps_base_title.c_str(), game, nominal, 100.0 * realtime, host);
            std::snprintf(status, sizeof status, "Guest %.1f Hz/%.0f  %.0f%% RT | Host %.0f FPS", game, nominal,
                          100.0 * realtime, host);
        }
        if (host_settings().window != nullptr)
            platform::sdl_set_window_title(host_settings().window, title);
        host_osd_set_status(status);
    }
    // speed compares vblanks with the nominal rate of the video standard, realtime compares cycles
    // with the CPU clock, so the two can differ.
    if (s_fps_telemetry_log == 1)
        std::fprintf(stderr,
                     "[GUEST] vblank=%.2f Hz nominal=%.2f speed=%.3fx realtime=%.3f host_loop=%.1f fps window=%.2fs "
                     "cycles=%llu\n",
                     game, nominal, game / nominal, realtime, host, window, static_cast<unsigned long long>(cycles));
    // The test for timed frames protects the division by the frame count in fps_print_timing_line;
    // without any, the short line is printed.
    if (netplay_timing_enabled() && netplay_timing_frames() > 0)
        fps_print_timing_line(game, realtime);
    else
        std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, realtime,
                     static_cast<unsigned long long>(debug_frame_count()));
    std::fflush(stderr);
    // The next window starts at the stamp read at the top of this call, so the time spent on
    // formatting and printing falls into that window.
    s_fps_last_time = now;
    s_fps_last_frame = debug_frame_count();
}
