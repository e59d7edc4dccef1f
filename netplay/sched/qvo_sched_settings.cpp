/*
 * Turns pairs of environment texts into one QvoSchedSettings. load_settings takes each text
 * through pick, converts numbers with bounded_number and default-on switches with on_unless_zero,
 * then reports the main choices on stderr. Text that does not parse or lies out of range gives the
 * default instead of an error. qvo_settings keeps the result in a function static, so later
 * changes to the environment have no effect on it.
 */
#include "netplay/sched/qvo_sched_settings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/env_switch.h"

namespace {

constexpr int kGraceFloorDefault = 8;
constexpr int kGraceFloorMax = 200;
constexpr int kGap1CapMax = 40;
// Lies outside the accepted range of 0 to 40, so it cannot be confused with a cap; 0 is a real
// setting that means no wait.
constexpr int kAdaptive = -1;

platform::EnvSwitch s_zero_q{"QVO_RB_ZERO_DELAY"}, s_zero_p{"PSX_RB_ZERO_DELAY"};
platform::EnvSwitch s_grace_q{"QVO_RB_INVENT_GRACE_MS"}, s_grace_p{"PSX_RB_INVENT_GRACE_MS"};
platform::EnvSwitch s_ts_q{"QVO_RB_TIMESYNC"}, s_ts_p{"PSX_RB_TIMESYNC"};
platform::EnvSwitch s_auto_q{"QVO_RB_AUTO_DELAY"}, s_auto_p{"PSX_RB_AUTO_DELAY"};
platform::EnvSwitch s_adapt_q{"QVO_RB_ADAPT_DELAY"}, s_adapt_p{"PSX_RB_ADAPT_DELAY"};
platform::EnvSwitch s_gap1_q{"QVO_RB_GAP1_INVENT"}, s_gap1_p{"PSX_RB_GAP1_INVENT"};
platform::EnvSwitch s_cap_q{"QVO_RB_GAP1_GRACE_MS"}, s_cap_p{"PSX_RB_GAP1_GRACE_MS"};
platform::EnvSwitch s_diag_q{"QVO_CROSS_OS_PACING_DIAG"}, s_diag_p{"PSX_NETPLAY_CROSS_OS_PACING_DIAG"};

// The text of the pair, the QVO_ name first; null when neither is set and non-empty.
const char* pick(platform::EnvSwitch& q, platform::EnvSwitch& p)
{
    // An empty text counts as unset here, so it does not hide the alias.
    if (q.is_set() && !q.text().empty())
        return q.text().c_str();
    if (p.is_set() && !p.text().empty())
        return p.text().c_str();
    return nullptr;
}

// A whole decimal number within low..high, else the fallback.
long bounded_number(const char* text, long fallback, long low, long high)
{
    if (!text)
        return fallback;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Out-of-range values are not clamped: a grace of 500 gives the default 8, not 200. Trailing
    // characters, as in "12ms", also give the fallback, and so does text without digits, because
    // the end pointer then stays at its start.
    return (*end != '\0' || v < low || v > high) ? fallback : v;
}

// Off only for a number that is 0; unset or any other text keeps the default on.
bool on_unless_zero(platform::EnvSwitch& q, platform::EnvSwitch& p)
{
    const char* t = pick(q, p);
    // The fallback of 1 is what leaves a switch on for words such as "off" or "false".
    return !t || bounded_number(t, 1, LONG_MIN, LONG_MAX) != 0;
}

QvoSchedSettings load_settings()
{
    QvoSchedSettings s{};
    // Works the other way round from the switches below: off by default, and only a non-zero
    // number turns it on, so "yes" leaves it off.
    s.zero_delay = bounded_number(pick(s_zero_q, s_zero_p), 0, LONG_MIN, LONG_MAX) != 0;
    s.grace_floor_ms = int(bounded_number(pick(s_grace_q, s_grace_p), kGraceFloorDefault, 0, kGraceFloorMax));
    s.timesync = on_unless_zero(s_ts_q, s_ts_p);
    s.auto_delay = on_unless_zero(s_auto_q, s_auto_p);
    s.adapt_delay = on_unless_zero(s_adapt_q, s_adapt_p);
    s.gap1_invent = on_unless_zero(s_gap1_q, s_gap1_p);
    s.gap1_cap_ms = int(bounded_number(pick(s_cap_q, s_cap_p), kAdaptive, 0, kGap1CapMax));
    const char* diag = pick(s_diag_q, s_diag_p);
    // Compared as text, so only exactly "1" turns it on; "2" or "01" does not.
    s.cross_os_diag = diag && std::string(diag) == "1";

    if (s.zero_delay)
        std::fputs("qvo: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same admit — no "
                   "cushion, permanent pred_depth 1)\n",
                   stderr);
    else
        std::fputs("qvo: consumption REAL-DELAY (guest tick T plays wire T; local sample stored at T+D — D is a "
                   "real cushion; QVO_RB_ZERO_DELAY=1 restores legacy)\n",
                   stderr);
    std::fprintf(stderr,
                 "qvo: invent grace floor=%d ms (minimum stall before hold-last invent; QVO_RB_INVENT_GRACE_MS — "
                 "actual per-stall budget scales up from measured/synth RTT, see 'rb invent grace budget' lines; gap=1 "
                 "uses a short cap)\n",
                 s.grace_floor_ms);
    if (s.auto_delay)
        std::fputs("qvo: auto delay ON (D provisioned from arrival misses/lateness, host-proposed; "
                   "QVO_RB_AUTO_DELAY=0 off)\n",
                   stderr);
    std::fprintf(stderr, "qvo: gap1 invent %s (short grace then invent while remote_lead healthy%s)\n",
                 s.gap1_invent ? "ON" : "OFF", s.gap1_invent ? "" : "; QVO_RB_GAP1_INVENT=0");
    if (s.gap1_cap_ms >= 0)
        std::fprintf(stderr, "qvo: gap1 invent grace cap=%d ms (QVO_RB_GAP1_GRACE_MS override; adaptive split "
                             "disabled)\n",
                     s.gap1_cap_ms);
    else
        std::fputs("qvo: gap1 invent grace: adaptive split (healthy/advancing tip waits a few ms; stale tip "
                   "invents now; QVO_RB_GAP1_GRACE_MS forces a flat cap)\n",
                   stderr);
    std::fflush(stderr);
    return s;
}

}  // namespace

const QvoSchedSettings& qvo_settings()
{
    // C++ runs this initialisation once, even with several threads calling. load_settings and what
    // it calls must not call qvo_settings, since re-entering the initialisation is undefined.
    static const QvoSchedSettings s = load_settings();
    return s;
}
