/*
 * Sums guest and admission time between takes, and separately gathers present gaps in a fixed
 * array. An admission's start closes the guest span that the previous end opened, so the two
 * stamps must come in turn.
 */
#include "host/netplay_timing.h"

#include "netplay/psx_netplay.h"
#include "platform/env_switch.h"
#include "runtime/core/host_time.h"

namespace {

inline constexpr int kPresentGapCapacity = 128;

platform::EnvSwitch s_np_timing_switch("PSX_NETPLAY_TIMING");
NetplayTimingTotals s_totals = {0, 0, 0};
uint64_t s_np_last_admit_end = 0;
uint32_t s_present_gaps_ms[kPresentGapCapacity];
int s_present_gaps_n = 0;
uint64_t s_present_last_ms = 0;

}  // namespace

bool netplay_timing_enabled() { return s_np_timing_switch.on_nonempty(); }

void netplay_timing_admit_started(uint64_t start)
{
    // The first admission has no earlier end, so it counts no frame. An end at 100 and a start at
    // 130 add 30 guest ticks.
    if (s_np_last_admit_end != 0 && s_np_last_admit_end <= start) {
        ++s_totals.frames;
        s_totals.guest_ticks += start - s_np_last_admit_end;
    }
}

void netplay_timing_admit_ended(uint64_t start, uint64_t end)
{
    if (end >= start)
        s_totals.admit_ticks += end - start;
    s_np_last_admit_end = end;
}

uint64_t netplay_timing_frames() { return s_totals.frames; }

NetplayTimingTotals netplay_timing_take()
{
    const NetplayTimingTotals taken = s_totals;
    s_totals = NetplayTimingTotals{0, 0, 0};
    return taken;
}

void netplay_note_present()
{
    if (!psx_netplay_active() || !netplay_timing_enabled())
        return;
    uint64_t now = psx_host_mono_ms();
    // Zero means no present yet, so a clock reading of 0 is stored as 1.
    if (now == 0)
        now = 1;
    // A full list drops new gaps, but the last time still advances.
    if (s_present_last_ms != 0 && s_present_last_ms <= now && s_present_gaps_n < kPresentGapCapacity)
        s_present_gaps_ms[s_present_gaps_n++] = uint32_t(now - s_present_last_ms);
    s_present_last_ms = now;
}

int netplay_take_present_gaps(uint32_t* out, int capacity)
{
    const int n = s_present_gaps_n < capacity ? s_present_gaps_n : capacity;
    for (int i = 0; i < n; ++i)
        out[i] = s_present_gaps_ms[i];
    s_present_gaps_n = 0;
    return n;
}
