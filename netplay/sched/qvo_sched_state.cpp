// The admission scheduler's module state and its low helpers: the gate cells and answers read
// through the bound table, the clock, the trusted round-trip time and the log.
#include "netplay/sched/qvo_sched_state.h"

#include <cstdarg>
#include <cstdio>

#include "netplay/knet/knet_os.h"
#include "netplay/sched/qvo_sched_settings.h"

// Keeps the scheduler's two state blocks and answers its basic questions through the host table in
// g_qs.sb. Every accessor has a fallback for an unset entry, so the helpers also work on a zeroed
// table: no delay, no session, closed gates and the library's own clock.
QvoSchedState g_qs;
QvoSchedKeep g_qs_keep;

namespace {

constexpr uint32_t kRttFloorNoDelay = 17;
constexpr uint32_t kRttFloorShort = 8;
constexpr uint32_t kRttFloorLong = 24;
constexpr uint32_t kDelayShortMs = 31;
constexpr uint32_t kDelayLongMs = 100;

}  // namespace

uint64_t qvo_mono_ms() { return uint64_t(knet_os_monotonic_ms()); }

// The time is 32 bits and wraps after about 49 days, so compare differences, not the values
// themselves.
uint32_t qs_now() { return g_qs.sb.now_ms ? g_qs.sb.now_ms(g_qs.sb.user) : uint32_t(qvo_mono_ms()); }
uint32_t qs_rtt() { return g_qs.sb.rtt_ms ? g_qs.sb.rtt_ms(g_qs.sb.user) : 0; }
int qs_delay() { return g_qs.sb.delay_cell ? *g_qs.sb.delay_cell : 0; }
int qs_prediction() { return g_qs.sb.prediction_cell ? *g_qs.sb.prediction_cell : 0; }
int qs_local_seat() { return g_qs.sb.local_seat_cell ? *g_qs.sb.local_seat_cell : 0; }
KNetSession* qs_session() { return g_qs.sb.session_cell ? *g_qs.sb.session_cell : nullptr; }
bool qs_gate(bool (*fn)(void*)) { return fn && fn(g_qs.sb.user); }
bool qs_timesync_on() { return qvo_settings().timesync; }
bool qs_timesync_active(uint32_t now)
{
    // An end time of 0 means no pause; otherwise the signed difference tells whether it still lies
    // ahead.
    return qs_timesync_on() && !(g_qs.ts_off_until_ms && int32_t(now - g_qs.ts_off_until_ms) < 0);
}

uint32_t qs_trusted_rtt(uint32_t raw, int delay)
{
    auto at_least = [raw](uint32_t floor) { return raw > floor ? raw : floor; };
    if (delay <= 0)
        return at_least(kRttFloorNoDelay);
    // Uses the default 17 ms tick, not a measured one: D=1 gives a floor of 8, D=4 gives 68 / 4 =
    // 17 and D=6 gives 24.
    const uint32_t delay_ms = uint32_t(delay) * kQvoTickMsDefault;
    if (delay_ms <= kDelayShortMs)
        return at_least(kRttFloorShort);
    if (delay_ms < kDelayLongMs)
        return at_least(delay_ms / 4);
    return at_least(kRttFloorLong);
}

void qs_log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}
