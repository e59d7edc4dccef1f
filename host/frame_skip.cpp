#include "host/frame_skip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "netplay/psx_netplay.h"
#include "platform/env_switch.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/host_time.h"
#include "runtime/core/memory.h"
#include "runtime/diag/latency_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mdec/mdec.h"
#include "runtime/sio/sio.h"

uint64_t g_turbo_loads_frames = 0;

namespace {

uint32_t s_netplay_present_sim_watermark = 0;

inline constexpr int kFastForwardDefault = 4;
inline constexpr int kFastForwardMin = 2;
inline constexpr int kFastForwardMax = 16;
// Fast forward beyond this multiplier (or unlimited) presents one vblank in four, else one in two.
inline constexpr int kFastForwardWideModulus = 4;
inline constexpr int kFastForwardNarrowModulus = 2;
inline constexpr int kFastForwardOsdMs = 900;
inline constexpr int kMultiplierUnread = -2;

// Load turbo engages on the fourth consecutive loading vblank.
inline constexpr int kLoadTurboEngageRun = 3;
inline constexpr int kLoadRunCap = 0xFFFFF;
// While turbo or a skipped movie runs, one vblank in this many is presented.
inline constexpr int kTurboPresentModulus = 30;

inline constexpr int kFmvXaHold = 4;
inline constexpr uint16_t kPadStartHeld = 0xFFF7;

inline constexpr int kNetFmvDividerDefault = 2;
inline constexpr int kNetFmvDividerMax = 8;
inline constexpr int kNetFmvRecentFrames = 8;
inline constexpr int kDividerUnread = -1;

inline constexpr uint32_t kCatchupMinRemaining = 25;
inline constexpr uint64_t kCatchupLivePresentMs = 150;
inline constexpr uint32_t kNoTick = 0xFFFFFFFFu;

platform::EnvSwitch s_ff_speed_switch("PSX_FAST_FORWARD_SPEED");
platform::EnvSwitch s_net_fmv_div_switch("PSX_NET_FMV_PRESENT_DIV");

int s_ff_value = kMultiplierUnread;
int turbo_was_down = 0;
int turbo_skip = 0;

int load_run = 0;
int release_run = 0;
int s_turbo_present_skip = 0;

int s_fmv_skip_hold = 0;
int s_fmv_skip_last_mdec = 0;
int s_fmv_skip_present_skip = 0;

int s_fmv_present_div = kDividerUnread;
int s_netplay_depth24_present_skip = 0;
uint64_t s_catchup_present_ms = 0;
uint32_t s_log_sim = 0;

bool valid_tick(uint32_t t) { return t != 0 && t != kNoTick; }

}  // namespace

uint32_t netplay_present_sim_watermark() { return s_netplay_present_sim_watermark; }

void set_netplay_present_sim_watermark(uint32_t tick) { s_netplay_present_sim_watermark = tick; }

int fast_forward_parse_multiplier(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return kFastForwardDefault;
    if (std::strcmp(text, "max") == 0 || std::strcmp(text, "MAX") == 0 || std::strcmp(text, "0") == 0)
        return kFastForwardUnlimited;
    const int m = std::atoi(text);
    return m >= kFastForwardMin && m <= kFastForwardMax ? m : kFastForwardDefault;
}

int manual_fast_forward_multiplier()
{
    if (s_ff_value == kMultiplierUnread)
        s_ff_value = fast_forward_parse_multiplier(s_ff_speed_switch.is_set() ? s_ff_speed_switch.text().c_str() : nullptr);
    return s_ff_value;
}

void fast_forward_reset_multiplier()
{
    s_ff_speed_switch.reload();
    s_ff_value = kMultiplierUnread;
}

FrameStep fast_forward_step(bool turbo_key_held)
{
    if (!turbo_key_held) {
        turbo_skip = 0;
        turbo_was_down = 0;
        return FrameStep::Continue;
    }
    const int m = manual_fast_forward_multiplier();
    const bool unlimited = m == kFastForwardUnlimited;
    const int modulus = unlimited || m > kFastForwardWideModulus ? kFastForwardWideModulus : kFastForwardNarrowModulus;
    if (turbo_was_down == 0) {
        char text[32];
        if (unlimited)
            std::snprintf(text, sizeof text, "Fast forward: max");
        else
            std::snprintf(text, sizeof text, "Fast forward: %dx", m);
        host_osd_push(text, kFastForwardOsdMs);
        turbo_was_down = 1;
    }
    bool paced = false;
    if (!unlimited && host_settings().frame_period_ms > 0.0) {
        present_divided_wait(m);
        latency_ring_mark(1);
        paced = true;
    }
    turbo_skip = (turbo_skip + 1) % modulus;
    if (turbo_skip != 0)
        return FrameStep::Skip;
    return paced ? FrameStep::ContinuePaced : FrameStep::Continue;
}

bool load_turbo_decide(bool loading)
{
    if (host_settings().turbo_loads_enabled == 0 || psx_netplay_active() || psx_selfcheck_resim_active()) {
        load_run = 0;
        release_run = 0;
        return false;
    }
    if (!loading) {
        load_run = 0;
        if (release_run > 0) {
            --release_run;
            return true;
        }
        return false;
    }
    if (load_run > kLoadRunCap) {
        release_run = host_settings().turbo_load_release_frames;
        return true;
    }
    ++load_run;
    if (load_run > kLoadTurboEngageRun || release_run > 0) {
        release_run = host_settings().turbo_load_release_frames;
        return true;
    }
    return false;
}

int load_turbo_run() { return load_run; }

FrameStep load_turbo_present_step(bool turbo)
{
    if (!turbo)
        return FrameStep::Continue;
    ++g_turbo_loads_frames;
    bool paced = false;
    const HostSettings& hs = host_settings();
    if (hs.turbo_load_wall_multiplier > 1 && hs.frame_period_ms > 0.0) {
        present_divided_wait(hs.turbo_load_wall_multiplier);
        latency_ring_mark(1);
        paced = true;
    }
    s_turbo_present_skip = (s_turbo_present_skip + 1) % kTurboPresentModulus;
    if (s_turbo_present_skip != 0)
        return FrameStep::Skip;
    return paced ? FrameStep::ContinuePaced : FrameStep::Continue;
}

bool fmv_auto_skip_decide()
{
    const HostSettings& hs = host_settings();
    if (hs.auto_skip_fmv == 0 || psx_netplay_active() || psx_selfcheck_resim_active())
        return false;
    const int n = int(mdec_get_decode_count());
    const bool new_decodes = n != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = n;
    const bool xa = cdrom_xa_stream_active() != 0;
    bool skip = false;
    if (new_decodes) {
        if (xa) {
            s_fmv_skip_hold = kFmvXaHold;
            skip = true;
        } else if (hs.fmv_skip_no_xa != 0) {
            s_fmv_skip_hold = hs.fmv_skip_no_xa_hold;
            skip = s_fmv_skip_hold > 0;
        } else if (s_fmv_skip_hold > 0) {
            --s_fmv_skip_hold;
        }
    } else if (s_fmv_skip_hold > 0) {
        --s_fmv_skip_hold;
        skip = s_fmv_skip_hold > 0 && (xa || hs.fmv_skip_no_xa != 0);
    }
    if (!skip)
        return false;
    if (hs.fmv_skip_total_table == 0)
        sio_set_pad_state_slot(0, kPadStartHeld);
    else
        psx_write_half(hs.fmv_skip_total_table + 2u * psx_read_byte(hs.fmv_skip_movie_id), hs.fmv_skip_end_total);
    return true;
}

FrameStep fmv_skip_present_step(bool fmv_skip)
{
    if (!fmv_skip)
        return FrameStep::Continue;
    s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % kTurboPresentModulus;
    return s_fmv_skip_present_skip != 0 ? FrameStep::Skip : FrameStep::Continue;
}

int netplay_fmv_present_divider_parse(const char* text)
{
    unsigned d = 0;
    if (text == nullptr || std::sscanf(text, "%u", &d) != 1 || d < 1 || d > kNetFmvDividerMax)
        return kNetFmvDividerDefault;
    return int(d);
}

FrameStep netplay_depth24_divider_step()
{
    if (!psx_netplay_active() || !gpu_display_is_depth24() || !mdec_recently_active(kNetFmvRecentFrames)) {
        s_netplay_depth24_present_skip = 0;
        return FrameStep::Continue;
    }
    if (s_fmv_present_div == kDividerUnread)
        s_fmv_present_div = netplay_fmv_present_divider_parse(
            s_net_fmv_div_switch.is_set() ? s_net_fmv_div_switch.text().c_str() : nullptr);
    if (s_fmv_present_div <= 1) {
        s_netplay_depth24_present_skip = 0;
        return FrameStep::Continue;
    }
    if (s_netplay_depth24_present_skip > 0) {
        --s_netplay_depth24_present_skip;
        return FrameStep::EndNoPresent;
    }
    s_netplay_depth24_present_skip = s_fmv_present_div - 1;
    return FrameStep::Continue;
}

FrameStep netplay_catchup_present_step()
{
    if (!psx_netplay_is_resimulating())
        return FrameStep::Continue;
    const uint32_t rem = psx_netplay_rb_confirmed_remaining();
    const uint32_t t = psx_netplay_sim_tick();
    bool hold = false;
    if (valid_tick(t) && t > s_netplay_present_sim_watermark) {
        hold = psx_netplay_rb_fmv_media_active() != 0;
    } else if (psx_netplay_rb_fmv_media_active()) {
        hold = true;
    } else {
        const uint64_t now = psx_host_mono_ms();
        const bool recent = s_catchup_present_ms != 0 && s_catchup_present_ms <= now &&
                            now - s_catchup_present_ms < kCatchupLivePresentMs;
        if (rem < kCatchupMinRemaining || recent) {
            hold = true;
        } else {
            s_catchup_present_ms = now != 0 ? now : 1;
            if (t != s_log_sim) {
                std::fprintf(stderr, "corvane: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", rem, t,
                             psx_netplay_rb_episode_target());
                std::fflush(stderr);
                s_log_sim = t;
            }
        }
    }
    if (!hold)
        return FrameStep::Continue;
    netplay_hold_last_present_tick();
    return FrameStep::EndNoPresent;
}

void frame_skip_reset()
{
    turbo_was_down = turbo_skip = 0;
    load_run = release_run = s_turbo_present_skip = 0;
    s_fmv_skip_hold = s_fmv_skip_last_mdec = s_fmv_skip_present_skip = 0;
    s_netplay_depth24_present_skip = 0;
    g_turbo_loads_frames = 0;
    s_netplay_present_sim_watermark = 0;
    s_catchup_present_ms = 0;
    s_log_sim = 0;
}
