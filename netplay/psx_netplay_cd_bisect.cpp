// PSX_RB_CD_BISECT: on when its value is present and does not begin with 0; "lo-hi" (hi not below
// lo) sets the traced tick range, PSX_RB_CD_BISECT_ARM (1-4095) the span a media resume adds. Read
// once, announced once on standard error.
#include "netplay/psx_netplay_cd_bisect.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_internal.h"
#include "platform/env_switch.h"

namespace {

constexpr unsigned kDefaultLo = 150;
constexpr unsigned kDefaultHi = 250;
constexpr unsigned kDefaultArmSpan = 48;
constexpr int64_t kArmSpanMax = 4095;

platform::EnvSwitch s_switch{"PSX_RB_CD_BISECT"}, s_arm_switch{"PSX_RB_CD_BISECT_ARM"};

struct BisectConfig {
    bool on = false;
    unsigned lo = kDefaultLo, hi = kDefaultHi;
    unsigned arm_span = kDefaultArmSpan;  // ticks a media resume keeps the window open
};

BisectConfig read_config()
{
    BisectConfig c;
    c.on = s_switch.on_nonempty();
    if (!c.on)
        return c;
    const char* text = s_switch.text().c_str();
    unsigned lo = 0, hi = 0;
    if (std::strchr(text + 1, '-') != nullptr && std::sscanf(text, "%u-%u", &lo, &hi) == 2 && hi >= lo) {
        c.lo = lo;
        c.hi = hi;
    }
    const int64_t span = s_arm_switch.number(kDefaultArmSpan);
    if (span >= 1 && span <= kArmSpanMax)
        c.arm_span = unsigned(span);
    std::fprintf(stderr,
                 "corvane: rb CD bisect ON sim=%u..%u +arm=%u after media flush_resume (per-tick crumbs + cd-cmd "
                 "ISSUE/QUEUE/DONE; diff peer lines by cyc, ignore resim=1)\n",
                 c.lo, c.hi, c.arm_span);
    return c;
}

const BisectConfig& config()
{
    static const BisectConfig c = read_config();
    return c;
}

bool s_armed = false;
uint32_t s_armed_end = 0;  // the last tick an arm keeps the window open

}  // namespace

void psx_netplay_cd_bisect_arm(uint32_t tick, uint32_t span)
{
    const BisectConfig& c = config();
    if (!c.on)
        return;
    const uint32_t ticks = span != 0 ? span : c.arm_span;
    s_armed_end = tick > UINT32_MAX - ticks ? UINT32_MAX : tick + ticks;
    s_armed = true;
    std::fprintf(stderr, "corvane: rb CD bisect arm sim=%u..%u (media flush_resume)\n", tick, s_armed_end);
}

int psx_netplay_cd_bisect_active()
{
    const BisectConfig& c = config();
    if (!c.on)
        return 0;
    if (!np_session_ready())
        return c.lo == 0 || s_armed ? 1 : 0;
    const uint32_t sim = psx_netplay_sim_tick();
    return (sim >= c.lo && sim <= c.hi) || (s_armed && sim <= s_armed_end) ? 1 : 0;
}
