#include "app/play.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "app/bios_resolve.h"
#include "app/disc_resolve.h"
#include "app/guest_entry.h"
#include "app/host_setup.h"
#include "app/launch_sequence.h"
#include "app/launcher_handoff.h"
#include "app/lobby_return.h"
#include "app/mod_launch.h"
#include "app/netplay_machine.h"
#include "app/netplay_start.h"
#include "app/overlay_preworker.h"
#include "app/selfcheck_host.h"
#include "app/settings_apply.h"
#include "app/shutdown.h"
#include "host/controllers.h"
#include "host/host_exit.h"
#include "host/host_settings.h"
#include "mods/text_xlate.h"
#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_config.h"
#include "platform/log.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/session_hooks.h"
#include "runtime/diag/crash_report.h"

namespace {

// The one guest CPU record of the process; modules keep pointers into it until the process ends.
CPUState s_cpu;

LaunchPlan make_plan(const ShellStartup& s, const std::filesystem::path& bios, const std::filesystem::path& disc)
{
    LaunchPlan p;
    p.bios_path = bios;
    p.disc_path = disc;
    p.game_in_use = s.game_loaded;
    p.exe_path = s.values.game_exe_path.string();
    p.load_address = s.values.game_load_address;
    p.entry_pc = s.values.game_entry_pc;
    p.netplay = s.options.netplay.enabled != 0;
    p.cdrom.disc_speed = s.values.disc_speed;
    p.cdrom.instant_max_per_frame = s.values.instant_max_per_frame;
    p.cdrom.warm_cd_routes = s.values.warm_cd_routes;
    p.memcard_dir = s.values.memcard_dir;
    p.card_paths[0] = s.values.card1.string();
    p.card_paths[1] = s.values.card2.string();
    p.card_enabled[0] = s.values.card1_enabled;
    p.card_enabled[1] = s.values.card2_enabled;
    p.ports[0] = {s.values.p1_device, s.values.p1_mode, s.values.p1_deadzone};
    p.ports[1] = {s.values.p2_device, s.values.p2_mode, s.values.p2_deadzone};
    return p;
}

// One session from the launch sequence to the end of guest code. Nothing when the players went back
// to the lobby; otherwise the status main returns.
std::optional<int> play_session(ShellStartup& s, const char* argv0, const LaunchOps& ops, const LaunchPlan& plan)
{
    // The console reaches the netplay session and the self-check through their hook record.
    psx_session_bind_hooks(psx_netplay_session_hooks());
    // The language follows the mods' activation. A netplay session runs untranslated: the peers'
    // translation files are not compared.
    text_xlate_set_netplay(s.options.netplay.enabled != 0);
    text_xlate_set_language(s.values.language.c_str());
    if (launch_begin_session(plan, ops) != 0)
        return 1;
    host_set_shutdown_runtime(shutdown_runtime);
    if (host_setup_session(argv0, s.values.window_title, s.values.common_deadzone) != 0)
        return 1;
    // The self-check's snapshots and digests go through the same machine record as a session's.
    psx_netplay_bind_machine(netplay_runtime_machine());
    psx_selfcheck_bind_host(selfcheck_runtime_host());
    if (s.options.netplay.enabled) {
        NetplayStartPlan np;
        np.disc_path = plan.disc_path;
        np.expected_serial = s.values.game_id;
        np.expected_crc = s.values.disc_crc;
        np.has_expected_crc = s.values.has_disc_crc;
        np.player_modes[0] = host_players()[0].mode;
        np.player_modes[1] = host_players()[1].mode;
        if (netplay_start_session(&s.options.netplay, np, psx_netplay_start) != 0)
            return 1;
    }
    GuestEntryPlan entry;
    entry.bios_hle = s.values.bios_hle;
    entry.bios_hle_keep_intro = s.values.bios_hle_keep_intro;
    entry.fast_boot = s.values.fast_boot;
    entry.entry_pc = s.values.game_entry_pc;
    entry.netplay = s.options.netplay.enabled != 0;
    entry.exe_dir = s.folders.exe_dir;
    entry.state_dir = s.values.memcard_dir;
    guest_enter(&s_cpu, entry);
    // Only a match the lobby started goes back to it; a return asked for while waiting for the peer
    // never entered guest code and goes back as well.
    if (psx_return_to_lobby_requested() && (host_settings().netplay_from_lobby != 0 || s.options.netplay.enabled != 0))
        return std::nullopt;
    return run_exit_path(s_cpu);
}

// The overlay cache's set-up finishes before anything of play starts; a set-up that failed ends the
// run, since the cache it left half made cannot be trusted.
bool join_overlay_preworker()
{
    try {
        overlay_preworker_join(true);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: overlay cache init failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "corvane: overlay cache init failed: %s\n", "unknown error");
    }
    return false;
}

}  // namespace

int run_play_path(ShellStartup& s, const char* argv0, const LaunchOps& ops)
{
    if (!join_overlay_preworker())
        return 1;
    apply_command_line_overrides(s.options, &s.values);
    for (bool first = true;; first = false) {
        const std::filesystem::path bios =
            resolve_bios_for_runtime(s.options.bios_path, s.folders, s.options.bios_given);
        if (bios.empty()) {
            platform::log_warning("no BIOS selected; exiting.");
            return 1;
        }
        std::filesystem::path disc = s.values.disc_path;
        if (first && (s.options.disc_path || s.game_loaded || !disc.empty())) {
            disc = resolve_disc_for_runtime(disc, s.options.disc_path ? s.options.disc_path->c_str() : nullptr,
                                            s.values.game_id, s.folders, validate_disc_for_launch);
            if (disc.empty() && s.game_loaded) {
                platform::log_warning("no disc image selected; exiting.");
                return 1;
            }
            s.values.disc_path = disc;
        }
        LaunchPlan plan = make_plan(s, bios, disc);
        // A rematch cleared or committed the mods when its launcher run ended.
        if (first && !mods_begin_play(&plan))
            return 1;
        // SIGINT or SIGTERM during the set-up (fingerprinting a disc takes seconds) ends the run here.
        if (psx_soft_exit_requested()) {
            platform::log_progress("asked to exit before play began; exiting.");
            return 0;
        }
        if (const std::optional<int> end = play_session(s, argv0, ops, plan))
            return *end;
        lobby_return_teardown();
        if (const std::optional<int> end = run_rematch_launcher(&s, argv0, launcher_handoff_ops()))
            return *end;
    }
}
