/*
 * Ties mods and kept game options to a run, in two phases. At start-up the mod setters receive the
 * addresses of live settings and the option fields are armed. When play begins, the mod plan is
 * committed or cleared, leftovers of an earlier session are reset, the plug-ins are activated and
 * their choices are copied into the launch plan and host settings. Both phases share the list of
 * initial-store addresses: arming fills it, and the start of play decides whether it is used.
 */
#include "app/mod_launch.h"

#include <cstdio>
#include <string>

#include "app/shell_settings.h"
#include "host/audio_step.h"
#include "host/controller_policy.h"
#include "host/frontend_hooks.h"
#include "host/host_settings.h"
#include "mods/game_options_persist.h"
#include "mods/mod_runtime.h"
#include "mods/mod_setters.h"
#include "runtime/core/memory.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOptionsSuffix = ".options";
constexpr const char* kDefaultOptionsName = "game";

// The game's initial stores of its option fields (their init_store_pc), which write the values
// kept from the last run instead of the game's own.
std::vector<uint32_t> s_initial_store_pcs;

// The kept values are this machine's own: a netplay session stores the game's initial values on
// every side, so the peers' memories stay the same.
void route_initial_stores(bool netplay)
{
    // A count of zero turns the rewriting off but keeps the list, so a later offline session can
    // turn it on again.
    memory_set_store_rewrite(s_initial_store_pcs.data(), netplay ? 0 : int(s_initial_store_pcs.size()),
                             psx_game_option_store);
}

// What the plug-ins chose, applied right after their activation.
void apply_plugin_choices(LaunchPlan* plan)
{
    // For pad mode, load multiplier and disc divisor a negative value means that no plug-in chose,
    // so 0 is a real choice: a multiplier of 0 asks for uncapped loading. The instant rate
    // differs, as it counts only above 0.
    const ModPluginChoices m = mod_plugin_choices();
    for (int player = 0; player < 2; ++player)
        if (m.controller_mode_override[player] >= 0)
            plan->ports[player].pad_mode = m.controller_mode_override[player];
    if (m.load_wall_multiplier >= 0) {
        HostSettings& hs = host_settings_edit();
        hs.turbo_loads_enabled = 1;
        hs.turbo_load_wall_multiplier = m.load_wall_multiplier;
        hs.turbo_load_release_frames = m.load_release_frames;
        // Sound is sunk only while loads run faster than real time.
        set_turbo_audio_sink_enabled(m.load_wall_multiplier > 1 ? 1 : 0);
        if (m.load_wall_multiplier == 0)
            std::printf("corvane: mod selected uncapped load acceleration (%d release frames)\n",
                        m.load_release_frames);
        else
            std::printf("corvane: mod selected %dx load acceleration (%d release frames)\n", m.load_wall_multiplier,
                        m.load_release_frames);
    }
    if (m.disc_speed_divisor >= 0)
        plan->cdrom.mod_divisor = m.disc_speed_divisor;
    if (m.disc_instant_rate > 0)
        plan->cdrom.mod_instant_budget = m.disc_instant_rate;
}

}  // namespace

void bind_mod_setters()
{
    HostSettings& hs = host_settings_edit();
    // The setters get addresses, not values, so they act on the settings themselves. The list is
    // positional: its order must match the record that mod_setters_bind takes.
    mod_setters_bind({&hs.video_aspect_num, &hs.video_aspect_den, &hs.ws_adaptive_view, &hs.ws_adaptive_max_num,
                      &hs.ws_adaptive_max_den, &hs.mod_native_vblank_rate, &hs.frame_period_ms, &hs.video_vsync,
                      &g_video_renderer, &hs.frame_interpolation, &g_frame_interpolation_fps,
                      &g_frame_interpolation_blend, &hs.auto_skip_fmv, mod_controller_policies().data()});
}

void arm_game_options(const std::vector<CorvaneV4::GameOption>& options, const std::string& game_id,
                      const fs::path& folder)
{
    // This return comes before the list is cleared, so a call without options leaves earlier
    // arming as it was.
    if (options.empty())
        return;
    // Parallel arrays: index i in each of them describes option i.
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<const char*> names;
    std::vector<int32_t> mins, maxes;
    s_initial_store_pcs.clear();
    for (const CorvaneV4::GameOption& o : options) {
        // A zero address means the option has no known initial store. The list can therefore be
        // shorter than the options and is not indexed like them.
        if (o.init_store_pc != 0)
            s_initial_store_pcs.push_back(o.init_store_pc);
        addrs.push_back(o.addr);
        sizes.push_back(uint8_t(o.size));
        // These pointers lead into the caller's strings and hold only while `options` is alive and
        // unchanged.
        names.push_back(o.name.c_str());
        // Without a range the limits are those of int32_t, which any 32-bit signed value meets.
        mins.push_back(o.has_range ? int32_t(o.min) : INT32_MIN);
        maxes.push_back(o.has_range ? int32_t(o.max) : INT32_MAX);
    }
    // An empty game id gives "game.options"; an id of "ABC" gives "ABC.options".
    const fs::path path = folder / ((game_id.empty() ? kDefaultOptionsName : game_id) + kOptionsSuffix);
    game_options_configure(path.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxes.data(),
                           int(options.size()));
    // Armed as for offline play, since netplay is not settled yet; mods_begin_play decides again
    // for each session.
    route_initial_stores(false);
    std::printf("corvane: game options persistence armed (%d field(s)) -> %s\n", int(options.size()), path.c_str());
}

void mods_startup(const ShellStartup& s, const std::vector<CorvaneV4::GameOption>& options)
{
    bind_mod_setters();
    arm_game_options(options, s.values.game_id, s.values.memcard_dir);
    std::string error;
    if (!CorvaneV4::mod_runtime_initialize(runtime_folder_to_write(s.folders, kModsFolder), s.values.game_id,
                                           s.values.game_entry_pc, s.values.game_exe_path, &error))
        std::fprintf(stderr, "corvane: mods unavailable: %s\n", error.c_str());
}

bool mods_begin_play(LaunchPlan* plan)
{
    HostSettings& hs = host_settings_edit();
    std::string error;
    if (plan->netplay) {
        if (!CorvaneV4::mod_runtime_clear_for_netplay(&error)) {
            std::fprintf(stderr, "corvane: cannot clear mods for netplay: %s\n", error.c_str());
            return false;
        }
    } else if (!CorvaneV4::mod_runtime_commit(plan->disc_path, &error)) {
        std::fprintf(stderr, "corvane: cannot launch with selected mods: %s\n", error.c_str());
        return false;
    }
    route_initial_stores(plan->netplay);
    // Must come before the activation, or choices from the previous session would mix with those
    // the plug-ins make now.
    mod_setters_reset_for_activation();
    // Load acceleration is a plug-in's choice alone: each session starts without it.
    hs.turbo_loads_enabled = 0;
    hs.turbo_load_wall_multiplier = 0;
    hs.turbo_load_release_frames = kDefaultTurboReleaseFrames;
    // Goes back to the configured value rather than to off; apply_plugin_choices may still
    // override it below.
    set_turbo_audio_sink_enabled(g_turbo_audio_sink_config_enabled);
    mod_runtime_activate_plugins();
    apply_netplay_local_viewport_aspect(plan->netplay ? 1 : 0);
    apply_plugin_choices(plan);
    // An empty path means the mods produced no derived disc, and the stock one stays mounted. The
    // commit above has already used the stock path, so the plan can be redirected only now.
    const fs::path& derived = CorvaneV4::mod_runtime_effective_disc_path();
    if (!derived.empty()) {
        std::printf("corvane: stock disc remains %s; mounting private mod cache %s\n", plan->disc_path.c_str(),
                    derived.c_str());
        plan->disc_path = derived;
    }
    return true;
}
