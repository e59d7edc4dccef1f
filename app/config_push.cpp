/*
 * Copies a loaded game description into three places: the host settings and video globals, the
 * shell's working values, and the runtime modules themselves. push_game_config drives the copy,
 * calling push_video and push_controller on the way and push_runtime_owners last. Many fields are
 * overwritten outright, while those guarded by a has_ flag or a zero test keep their earlier value
 * when the game gives none. Idle skip and the overlay floor are first settled against the
 * environment by idle_skip_choice and overlay_region_floor_for, which work only from their
 * arguments and change nothing themselves.
 */
#include "app/config_push.h"

#include <algorithm>
#include <cstdio>

#include "app/bios_resolve.h"
#include "app/sio_push.h"
#include "app/widescreen_push.h"
#include "netplay/psx_netplay_config.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/interp/precise_slice.h"

namespace {

// Drops the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kLowestRegionFloor = 0x10000u;   // below this a floor would cover the kernel
constexpr uint32_t kFloorAddressBits = 0x1FFF0000u;  // a floor names an address of 64 KiB or more
constexpr int32_t kMinOfflinePads = 1;
constexpr int32_t kMaxOfflinePads = 2;

enum LocalViewportAspect : int { kViewportAspectNone = 0, kViewport16x9 = 1, kViewport21x9 = 2, kViewportAdaptive = 3 };

// The spelling must match exactly: an empty text, an unknown ratio or "Adaptive" with a capital
// all end as kViewportAspectNone.
int local_viewport_aspect(const std::string& text)
{
    if (text == "16:9")
        return kViewport16x9;
    if (text == "21:9")
        return kViewport21x9;
    if (text == "adaptive")
        return kViewportAdaptive;
    return kViewportAspectNone;
}

void print_deprecated_load_keys(const CorvaneV4::RuntimeConfig& rc)
{
    if (!rc.has_turbo_loads && !rc.has_offer_turbo_loads)
        return;
    const bool both = rc.has_turbo_loads && rc.has_offer_turbo_loads;
    // With both keys present the three parts print as "turbo_loads / offer_turbo_loads"; with one
    // key, the separator and the other name are empty strings.
    std::printf("corvane: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
                "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                rc.has_turbo_loads ? "turbo_loads" : "", both ? " / " : "",
                rc.has_offer_turbo_loads ? "offer_turbo_loads" : "");
}

void push_video(const CorvaneV4::RuntimeConfig& rc)
{
    HostSettings& hs = host_settings_edit();
    hs.video_scale = rc.supersampling;
    // The explicit flag goes up only together with a real width; a width of zero or less leaves
    // both as they were.
    if (rc.window_width > 0) {
        hs.video_win_w = rc.window_width;
        g_video_win_w_explicit = true;
    }
    g_video_pgxp_tolerance = float(rc.pgxp_tolerance);
    hs.video_aa = rc.antialiasing ? 1 : 0;
    hs.video_texfilter = rc.texture_filtering;
    hs.video_fmv_filter = rc.fmv_filter;
    g_video_geometry_correction = rc.geometry_correction ? 1 : 0;
    g_video_perspective_texturing = rc.perspective_texturing ? 1 : 0;
    g_video_pgxp_cpu_mode = rc.pgxp_cpu_mode ? 1 : 0;
    g_video_renderer = rc.renderer;
    g_video_screen = rc.crt_filter;
    hs.video_aspect_num = rc.aspect_num;
    hs.video_aspect_den = rc.aspect_den;
    hs.low_latency_input = rc.low_latency_input ? 1 : 0;
    hs.video_vsync = rc.vsync;
    hs.frame_interpolation = rc.frame_interpolation ? 1 : 0;
    g_frame_interpolation_fps = rc.frame_interpolation_fps;

    hs.fmv_skip_total_table = rc.fmv_skip_total_table;
    hs.fmv_skip_movie_id = rc.fmv_skip_movie_id;
    // Zero keeps the total already in the settings, unlike the neighbouring skip fields, which are
    // copied even when they are zero.
    if (rc.fmv_skip_end_total != 0)
        hs.fmv_skip_end_total = rc.fmv_skip_end_total;
    hs.fmv_skip_no_xa = rc.fmv_skip_no_xa ? 1 : 0;
    hs.fmv_skip_no_xa_hold = rc.fmv_skip_no_xa_hold;
    g_audio_spu_hq = rc.spu_hq ? 1 : 0;
    hs.auto_skip_fmv = rc.auto_skip_fmv ? 1 : 0;
}

void push_controller(const CorvaneV4::RuntimeConfig& rc, ShellWorkingValues* w)
{
    // The current mode and the game's own copy of it are written together; without pad settings in
    // the game file both keep what the shell had.
    if (rc.has_pad_settings) {
        w->p1_mode = w->game_p1_mode = rc.p1_mode;
        w->p2_mode = w->game_p2_mode = rc.p2_mode;
    }
    if (rc.has_p1_device)
        w->p1_device = rc.p1_device;
    if (rc.has_p2_device)
        w->p2_device = rc.p2_device;
    w->lock_mode = rc.lock_mode;
    w->lock_device = rc.lock_device;
    // One configured value replaces the common deadzone and both players' own, even where the two
    // players differed before.
    if (rc.has_deadzone)
        w->common_deadzone = w->p1_deadzone = w->p2_deadzone = rc.deadzone;
    if (rc.has_anti_deadzone)
        set_controller_anti_deadzone(rc.anti_deadzone);
    // An absent key does not keep the earlier value here, as it does for the keys above: it turns
    // analog multitap on.
    w->multitap_analog = rc.has_multitap_analog ? rc.multitap_analog : true;
}

void push_runtime_owners(const CorvaneV4::GameConfig& c, const ShellEnvironment& env)
{
    const CorvaneV4::RuntimeConfig& rc = c.runtime;
    const IdleSkipChoice idle = idle_skip_choice(rc.idle_skip, env.idle_skip);
    psx_idle_skip_set(idle.enabled);
    std::printf("corvane: idle_skip %s%s\n", idle.enabled ? "enabled" : "disabled",
                idle.from_environment ? " (environment override)" : "");

    psx_precise_slice_init_from_env();
    psx_vsync_query_hle_apply(vsync_query_settings_from_game_config(c));

    ws_set_game_config(c.sprite_anchor_addr, c.hud_sprt_squash ? 1 : 0);
    push_widescreen_settings(c);
    push_sio_settings(c);

    psx_hle_scheduler_set_default(rc.hle_scheduler ? 1 : 0);

    // The runtime's current bounds go in as the start, floor first, so a bound for which no source
    // gives a usable address is written back unchanged.
    const OverlayRegionFloor floor = overlay_region_floor_for(
        c, env.overlay_region_floor, {dirty_ram_overlay_region_floor(), dirty_ram_text_image_lo()});
    // The text start is the first argument and the floor the second, the reverse of the field
    // order in OverlayRegionFloor.
    dirty_ram_set_text_bounds(floor.text_image_lo, floor.floor);
    std::printf("corvane: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n", floor.floor,
                floor.text_image_lo);
}

}  // namespace

IdleSkipChoice idle_skip_choice(bool config_idle_skip, const std::optional<std::string>& env_idle_skip)
{
    // A value that is present decides, even an empty one: "1" and "10" enable, while "", "0" and
    // "true" disable. The game's setting counts only when the variable is absent.
    if (env_idle_skip)
        return {env_idle_skip->starts_with('1') ? 1 : 0, true};
    return {config_idle_skip ? 1 : 0, false};
}

// The sources are applied from weakest to strongest: text end, then game.toml, then the
// environment. A source that fails its test leaves the result of the one before it.
OverlayRegionFloor overlay_region_floor_for(const CorvaneV4::GameConfig& c, const std::optional<std::string>& env_floor,
                                            OverlayRegionFloor start)
{
    OverlayRegionFloor result = start;
    // For example, a load address of 0x80010000 and a size of 0x80000 give 0x80090000, masked to
    // 0x00090000.
    const uint32_t text_end = (c.load_address + c.text_size) & kPhysMask;
    if (text_end > kLowestRegionFloor)
        result.floor = text_end;
    const uint32_t load = c.load_address & kPhysMask;
    // Compared with the floor as it stands after the text end, before the two overrides below can
    // move it.
    if (load > kLowestRegionFloor && load < result.floor)
        result.text_image_lo = load;
    // The test ignores the segment bits and the low 16 bits: 0x80098000 passes and is stored as
    // 0x00098000, while 0x8000F000 leaves nothing and is skipped.
    if (c.runtime.has_overlay_region_floor && (c.runtime.overlay_region_floor & kFloorAddressBits) != 0)
        result.floor = c.runtime.overlay_region_floor & kPhysMask;
    if (env_floor && !env_floor->empty()) {
        const uint32_t value = uint32_t(env_number(env_floor, 0));
        if ((value & kFloorAddressBits) != 0)
            result.floor = value & kPhysMask;
    }
    return result;
}

PsxVsyncQuerySettings vsync_query_settings_from_game_config(const CorvaneV4::GameConfig& c)
{
    PsxVsyncQuerySettings s;
    s.func = c.vsync_query_func;
    s.counter_addr = c.vsync_query_counter_addr;
    s.gpustat_ptr_addr = c.vsync_query_gpustat_ptr_addr;
    s.timer1_ptr_addr = c.vsync_query_timer1_ptr_addr;
    s.timer1_cache_addr = c.vsync_query_timer1_cache_addr;
    s.horizon_sites = c.event_horizon_sites;
    s.extra_horizon_sites = c.event_horizon_extra_sites;
    s.horizon_any = c.event_horizon_any;
    return s;
}

void push_game_config(const CorvaneV4::GameConfig& c, const ShellEnvironment& env, ShellWorkingValues* w)
{
    HostSettings& hs = host_settings_edit();
    const CorvaneV4::RuntimeConfig& rc = c.runtime;
    w->game_name = c.name;
    w->game_id = c.id;
    w->game_region = c.region;
    w->has_disc_crc = c.has_disc_crc;
    w->disc_crc = c.disc_crc;
    w->game_dir = c.config_path.parent_path();
    w->players = c.players;
    // A four-player game gets two offline pads and a count of zero gets one; the working values
    // keep the unclamped number.
    hs.offline_pad_count = std::clamp(c.players, kMinOfflinePads, kMaxOfflinePads);
    psx_netplay_set_disc_expect(c.netplay_disc);
    hs.netplay_local_viewport = c.local_viewport == "vertical_split" ? 1 : 0;
    hs.netplay_local_viewport_aspect = local_viewport_aspect(c.local_viewport_aspect);
    // Only the first listed disc is taken; an empty list keeps the path already held.
    if (!c.discs.empty())
        w->disc_path = c.discs.front();
    if (rc.has_memcard_dir)
        w->memcard_dir = rc.memcard_dir;
    if (rc.has_window_title)
        w->window_title = rc.window_title;
    w->language = rc.language;
    w->languages = rc.languages;
    w->disc_speed = rc.disc_speed;
    w->instant_max_per_frame = rc.has_instant_max_per_frame ? rc.instant_max_per_frame : 0;
    w->warm_cd_routes = rc.warm_cd_routes;
    print_deprecated_load_keys(rc);
    // This can only switch the sink on: a false setting leaves its state as it was.
    if (rc.turbo_audio_sink) {
        g_turbo_audio_sink_config_enabled = 1;
        set_turbo_audio_sink_enabled(1);
        std::printf("corvane: turbo_audio_sink enabled (opt-in)\n");
    }
    push_video(rc);
    push_controller(rc, w);
    // Only clears the setting; without the variable it keeps its present value.
    if (env_flag_on(env.gl_force_cpu_present))
        hs.gl_fbo_present = 0;
    w->offer_vulkan = c.offer_vulkan;
    w->fast_boot = rc.fast_boot;
    w->bios_hle = rc.bios_hle;
    w->bios_hle_keep_intro = rc.bios_hle_keep_intro;
    s_openbios_allowed = rc.openbios;
    w->game_exe_path = c.exe_path;
    w->game_entry_pc = c.entry_pc;
    w->game_load_address = c.load_address;
    w->overlay_cache = rc.overlay_cache;
    push_runtime_owners(c, env);
}
