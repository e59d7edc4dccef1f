// The developer's pad traces at the local pad's sample points (capture, staging, tip production)
// and at the serial-port apply: PSX_RB_PAD_TRACE prints each change with its rollback context and
// names the Start double presses it sees; PSX_START_BISECT prints every Start sample. Log lines
// only: nothing here changes what the session does.
#include <cstdarg>
#include <cstdio>

#include "netplay/psx_netplay_internal.h"
#include "platform/env_switch.h"

namespace {

// A Start press this close after its release is a pulse; within the wider span a second press.
constexpr uint32_t kPulseTicks = 2;
constexpr uint32_t kMultipressTicks = 60;

platform::EnvSwitch s_pad_trace{"PSX_RB_PAD_TRACE"};
platform::EnvSwitch s_start_bisect{"PSX_START_BISECT"};
bool s_trace_announced, s_bisect_announced;

enum TracePoint { kPointDev, kPointStage, kPointTip, kPointSio, kPoints };
constexpr const char* kPointNames[kPoints] = {"dev", "stage", "tip-produce", "sio"};

// What the traces saw last of the local pad; ticks are -1 when none.
struct StartTimeline {
    int32_t start = 0;          // 1 while the last applied word holds Start
    int64_t press_tick = -1;    // the last applied Start press
    int64_t release_tick = -1;  // the last applied Start release
};
struct TraceState {
    int32_t last[kPoints];
    StartTimeline applied;
    int64_t staged_press_tick = -1;  // a staged Start press not yet applied
    int32_t staged_start = 0;
    int32_t tip_start = 0;
};

TraceState fresh()
{
    TraceState t;
    for (int32_t& word : t.last)
        word = -1;
    return t;
}

TraceState s_trace = fresh();
uint32_t s_bisect_count;

const char* start_sample(int sample) { return sample < 0 ? "na" : sample != 0 ? "1" : "0"; }

int start_of(uint16_t buttons) { return (buttons & kNpStartBit) == 0 ? 1 : 0; }

int tip_hold() { return psx_netplay_rb_tip_holding(); }
// The input delay the peers agreed on last (the configured one before a session).
unsigned delay() { return g_np.session ? knet_session_committed_delay(g_np.session) : g_np.delay; }
int resim() { return psx_netplay_is_resimulating(); }

bool trace_on()
{
    return np_dev_switch(s_pad_trace, s_trace_announced,
                         "corvane: rb pad-trace ON (PSX_RB_PAD_TRACE=1 — dev/stage/tip/sio + VERDICT tags for "
                         "Start doubles)\n");
}

// One line when the local word seen at this point changed; `source` says where a captured word
// came from (empty elsewhere).
void trace_change(TracePoint point, const char* name, uint32_t tick, uint16_t buttons, const char* source = "")
{
    int32_t& last = s_trace.last[point];
    if (last == int32_t(buttons))
        return;
    last = buttons;
    std::fprintf(stderr,
                 "corvane: rb pad-trace %s slot=%d sim=%u buttons=%04x%s tip_hold=%d resim=%d episode=%d D=%u\n", name,
                 g_np.local_slot, tick, buttons, source, tip_hold(), resim(), psx_netplay_rb_active(), delay());
}

// A verdict line: the tag, the figures that earned it and the rollback context.
__attribute__((format(printf, 3, 4))) void verdict(const char* tag, uint32_t tick, const char* format, ...)
{
    std::fprintf(stderr, "corvane: rb pad-trace VERDICT %s slot=%d sim=%u ", tag, g_np.local_slot, tick);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, " tip_hold=%d resim=%d episode=%d\n", tip_hold(), resim(), psx_netplay_rb_active());
}

// The local Start timeline as the game sees it, with the doubles named.
void sio_verdicts(uint32_t tick, uint16_t buttons)
{
    StartTimeline& s = s_trace.applied;
    const int32_t start = start_of(buttons);
    if (start == s.start)
        return;
    s.start = start;
    if (!start) {
        s.release_tick = tick;
        return;
    }
    if (s.press_tick == int64_t(tick)) {
        verdict("dup_sio", tick, "press=%u", tick);
    } else if (s.release_tick >= 0 && int64_t(tick) >= s.release_tick) {
        const int64_t gap = int64_t(tick) - s.release_tick;
        if (gap <= int64_t(kPulseTicks))
            verdict("pulse", tick, "release=%lld gap=%lld", (long long)s.release_tick, (long long)gap);
        else if (gap <= int64_t(kMultipressTicks))
            verdict("multipress", tick, "release=%lld gap=%lld", (long long)s.release_tick, (long long)gap);
    }
    s.press_tick = tick;
    if (s_trace.staged_press_tick >= 0) {
        verdict("sample_vs_apply", tick, "stage=%lld D=%lld", (long long)s_trace.staged_press_tick,
                (long long)(int64_t(tick) - s_trace.staged_press_tick));
        s_trace.staged_press_tick = -1;
    }
}

void bisect(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio, int latch)
{
    if (psx_start_bisect_enabled())
        psx_start_bisect_log(path, tick, sdl, cap, deb, sio, latch, tip_hold(), resim());
}

}  // namespace

bool np_dev_switch(platform::EnvSwitch& name, bool& announced, const char* announce)
{
    const bool on = name.text() == "1";
    if (on && !announced && announce) {
        announced = true;
        std::fputs(announce, stderr);
    }
    return on;
}

bool np_pad_trace_on() { return trace_on(); }

int psx_start_bisect_enabled()
{
    return np_dev_switch(s_start_bisect, s_bisect_announced,
                         "corvane: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; hold "
                         "Start 1s offline + online; compare streams)\n");
}

void psx_netplay_pad_trace_dev(int host, int fallback, int start_held, uint16_t buttons)
{
    if (!trace_on())
        return;
    char source[48];
    std::snprintf(source, sizeof source, " host=%d fallback=%d sdl_start=%d", host, fallback, start_held);
    trace_change(kPointDev, kPointNames[kPointDev], psx_netplay_sim_tick(), buttons, source);
}

void np_pad_trace_stage(uint32_t tick, uint16_t incoming, uint16_t staged, bool latched)
{
    bisect("stage", tick, -1, start_of(incoming), start_of(staged), -1, latched ? 1 : 0);
    if (!trace_on())
        return;
    trace_change(kPointStage, latched ? "live-only" : kPointNames[kPointStage], tick, incoming);
    if (latched)
        return;
    const int32_t start = start_of(staged);
    if (start && !s_trace.staged_start)
        s_trace.staged_press_tick = tick;
    s_trace.staged_start = start;
}

void np_pad_trace_tip(uint32_t tick, uint16_t staged_before, uint16_t produced)
{
    bisect("tip", tick, -1, start_of(produced), start_of(staged_before), -1, 1);
    if (!trace_on())
        return;
    trace_change(kPointTip, kPointNames[kPointTip], tick, produced);
    const int32_t start = start_of(produced);
    if (start && !s_trace.tip_start && !start_of(staged_before))
        verdict("tip_without_stage", tick, "staged=%04x produced=%04x", unsigned(staged_before), unsigned(produced));
    s_trace.tip_start = start;
}

void np_pad_trace_sio(int seat, uint32_t tick, uint16_t buttons)
{
    // The local pad's word as the game gets it; the other seats' are the pad log's.
    if (seat != g_np.local_slot)
        return;
    bisect("sio", tick, -1, -1, -1, start_of(buttons), g_np.staged_tick_valid && g_np.staged_tick == tick);
    if (!trace_on())
        return;
    trace_change(kPointSio, kPointNames[kPointSio], tick, buttons);
    sio_verdicts(tick, buttons);
}

void np_pad_trace_seed(uint16_t buttons)
{
    s_trace.last[kPointSio] = buttons;
    s_trace.applied.start = start_of(buttons);
}

void np_pad_trace_forget() { s_trace = fresh(); }

const char* np_trace_mode() { return np_session_ready() ? "online" : "offline"; }

void psx_start_bisect_log(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim)
{
    std::fprintf(stderr,
                 "corvane: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 ++s_bisect_count, np_trace_mode(), path != nullptr ? path : "?", uint32_t(np_now_ms()), tick,
                 start_sample(sdl), start_sample(cap), start_sample(deb), start_sample(sio), latch, tip_hold, resim);
}
