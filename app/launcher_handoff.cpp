/*
 * Runs the launcher window before a game and turns its result into changes to the start-up state
 * or into an exit status. run_launcher opens SDL, builds a settings record from settings.toml and
 * the working values, sets the globals the launcher's checks read, and runs the window through the
 * ops table. On Play the edited record is applied to the ShellStartup, then the netplay launch
 * data and the session BIOS. An empty result lets the run go on; a value is the exit status. A
 * rematch takes the same path but ends in rematch_result, which also clears or commits the mods
 * and handles the lobby.
 */
#include "app/launcher_handoff.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/bios_resolve.h"
#include "app/codegen_host.h"
#include "app/disc_paths.h"
#include "app/launcher_game_info.h"
#include "app/launcher_settings_record.h"
#include "app/netplay_bios_offer.h"
#include "app/netplay_launch.h"
#include "app/overlay_preworker.h"
#include "host/frontend_hooks.h"
#include "host/host_settings.h"
#include "launcher/keel_launcher.h"
#include "launcher/lan/yx_lan_identity.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/platform/launcher_debug.h"
#include "launcher/model/launcher_model.h"
#include "launcher/screens/launcher_imgui.h"
#include "mods/mod_runtime.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/sio/sio.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kOutPathBytes = 1024;
constexpr const char* kBiosCfg = "bios.cfg";
// The name the launcher's title and the lobby use for a game description that names none.
constexpr const char* kUnnamedGameName = "PSX";
// A launcher script that cannot run fails the run.
constexpr int kScriptWithoutWindowStatus = 1;

bool sdl_media_init() { return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0; }
// SDL_Quit closes every subsystem, not just the two opened above, so it belongs only on paths that
// end the run.
void sdl_media_quit() { SDL_Quit(); }

// The program is started by path with its own argument vector (no shell sees the path), into its
// launcher; the disc and BIOS reach it through the sidecars.
void exec_launcher(const std::string& program, const std::string& folder)
{
    // Returning means the start failed: a successful execv replaces this process and does not come
    // back.
    if (::chdir(folder.c_str()) != 0)
        return;
    // execv takes pointers to non-const characters, so the arguments are held in local strings
    // that can give them.
    std::string path = program;
    std::string flag = "--launcher";
    char* argv[] = {path.data(), flag.data(), nullptr};
    ::execv(program.c_str(), argv);
}

// The BIOS entry of the settings: the command line's or settings.toml's choice, else bios.cfg's;
// with neither and no bios.cfg at all, a retail image found near the program is adopted.
void prepare_bios_entry(const ShellStartup& s, CorvaneV4::UserSettings* snap)
{
    std::string candidate = s.options.bios_given ? s.options.bios_path : std::string();
    if (candidate.empty())
        candidate = read_cached_path(s.folders, kBiosCfg);
    // The snapshot's own BIOS entry is dropped first; it is set again only for a file that exists.
    snap->has_bios_path = false;
    snap->bios_path.clear();
    if (!candidate.empty()) {
        const fs::path resolved = resolve_bios_path(candidate, s.folders.exe_dir);
        std::error_code ec;
        if (!resolved.empty() && fs::exists(resolved, ec)) {
            const fs::path canonical = fs::weakly_canonical(resolved, ec);
            // If the path cannot be made canonical, the absolute form is used instead.
            snap->bios_path = ec ? fs::absolute(resolved, ec) : canonical;
            snap->has_bios_path = true;
        }
    }
    std::error_code ec;
    // The search needs bios.cfg to be absent. One that names a missing file still blocks it, and
    // the entry then stays empty.
    if (!snap->has_bios_path && !fs::exists(runtime_file_to_read(s.folders, kBiosCfg), ec)) {
        const fs::path found = discover_retail_bios_near(s.folders.exe_dir);
        if (!found.empty()) {
            snap->bios_path = found;
            snap->has_bios_path = true;
            // Remembered in bios.cfg, so the next start reads it from there and does not search
            // again.
            write_cached_path(s.folders, kBiosCfg, found);
            std::fprintf(stderr, "corvane: setup adopted retail BIOS %s\n", found.c_str());
        }
    }
}

// A rematch offers the BIOS remembered in bios.cfg: canonical when the file exists, else as written.
void remembered_bios_entry(const ShellStartup& s, CorvaneV4::UserSettings* snap)
{
    // Unlike prepare_bios_entry, this neither looks at the command line nor searches, and a
    // remembered path whose file is gone still counts as an entry.
    const std::string text = read_cached_path(s.folders, kBiosCfg);
    snap->has_bios_path = !text.empty();
    snap->bios_path = text;
    if (text.empty())
        return;
    const fs::path resolved = resolve_bios_path(text, s.folders.exe_dir);
    std::error_code ec;
    if (!resolved.empty() && fs::exists(resolved, ec)) {
        const fs::path canonical = fs::weakly_canonical(resolved, ec);
        if (!ec)
            snap->bios_path = canonical;
    }
}

// Starts the program again after a rebuild. The launcher's chosen path wins; with an empty
// out_path the disc known before the window opened is passed on.
int relaunch(const LauncherHandoffOps& ops, const char* out_path, const std::string& disc)
{
    std::printf("corvane: relaunch after generate/rebuild\n");
    // Replacing the process does not flush stdio buffers, so the line could be lost without this.
    std::fflush(stdout);
    overlay_preworker_join(false);  // its set-up must not be cut off half-way by the new image
    const std::string chosen = out_path[0] != '\0' ? std::string(out_path) : disc;
    const int status = corvane_codegen_host_relaunch(chosen.c_str(), ops.relaunch_exe, ops.exec_program);
    // Reached only when the relaunch call returns; its status then ends this run.
    ops.media_quit();
    return status;
}

// A launcher script drives the launcher's window: without the window the script cannot run, and a
// run that played on without it would do nothing that was asked of it. The run ends with a failure.
std::optional<int> script_without_window(const LauncherHandoffOps& ops, bool media_open)
{
    // An empty result means no script was given, so the caller carries on as it sees fit.
    if (!launcher_debug_script_given())
        return std::nullopt;
    std::fprintf(stderr, "corvane: LNG_SCRIPT drives the launcher's window, which could not open: a launcher script "
                         "needs a display (without one, run it under xvfb-run)\n");
    // media_open is false when SDL itself failed to start, and then there is nothing to close.
    if (media_open)
        ops.media_quit();
    return kScriptWithoutWindowStatus;
}

// A match after the first: the record applied as on the first run, the match's launch data (or
// netplay off without one), its BIOS, and the mods cleared for netplay or committed.
std::optional<int> rematch_play(const KeelLauncherCSettings& record, const char* out_path, bool bios_choice_open,
                                CorvaneV4::UserSettings* snapshot, ShellStartup* s, const LauncherHandoffOps& ops)
{
    // A reference into the options, so the changes below reach the next session directly.
    PsxNetplayConfig& net = s->options.netplay;
    // Valid launch data means a lobby match is starting; without it the player chose an ordinary
    // game.
    const bool pending = record.netplay_launch.valid != 0;
    if (pending) {
        // Analog pads on the multitap need both the match's agreement and no forced digital pads;
        // either one missing sets 0.
        const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
        if (caps != nullptr && caps->valid != 0)
            sio_set_multitap_analog(caps->multitap_analog != 0 && g_force_digital_pads == 0 ? 1 : 0);
    }
    apply_launcher_settings(record, out_path, bios_choice_open, snapshot, s, true);
    if (pending) {
        // Transport, mode, addresses and session id are cleared first so that they do not carry
        // over from the previous match. The other netplay fields keep their values until the
        // launch data is applied.
        net.transport = net.mode = 0;
        net.bind[0] = net.peer[0] = '\0';
        net.session_id = 0;
        apply_netplay_launch(record.netplay_launch, &net, false);
        // The match's BIOS token is set before apply_session_bios, so that it is in place when the
        // BIOS is chosen.
        const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
        if (caps != nullptr && caps->valid != 0 && caps->session_bios[0] != '\0')
            yx_np_set_session_bios_token(caps->session_bios);
        if (const std::optional<int> end = apply_session_bios(&s->options, s->folders, true)) {
            ops.media_quit();
            return end;
        }
    } else {
        // The whole record goes back to its defaults, so a game after a netplay match starts
        // offline.
        net = PsxNetplayConfig{};
        host_settings_edit().netplay_from_lobby = 0;
    }
    std::string error;
    // Read only now, after the launch data has been applied or the record reset, since both can
    // change it.
    const bool netplay = net.enabled != 0;
    // Netplay clears the mods, while an offline game commits them for the disc that
    // apply_launcher_settings has just settled. Either failure ends the run with 1.
    if (netplay ? !CorvaneV4::mod_runtime_clear_for_netplay(&error) : !CorvaneV4::mod_runtime_commit(s->values.disc_path, &error)) {
        std::fprintf(stderr, netplay ? "corvane: cannot clear mods for netplay rematch: %s\n"
                                     : "corvane: cannot relaunch with selected mods: %s\n",
                     error.c_str());
        ops.media_quit();
        return 1;
    }
    apply_netplay_local_viewport_aspect(netplay ? 1 : 0);
    std::printf("corvane: rematch from lobby (netplay=%d)\n", netplay ? 1 : 0);
    std::fflush(stdout);
    // SDL stays open here, since the next match goes on in this process.
    return std::nullopt;
}

// Maps the window's result for a rematch: Play may let the run go on, and the other results end
// it.
std::optional<int> rematch_result(int32_t result, const KeelLauncherCSettings& record, const char* out_path,
                                  bool bios_choice_open, CorvaneV4::UserSettings* snapshot, ShellStartup* s,
                                  const LauncherHandoffOps& ops)
{
    switch (result) {
    case kLauncherResultPlay:
        return rematch_play(record, out_path, bios_choice_open, snapshot, s, ops);
    case kLauncherResultQuit:
        // The adapter's own leave callback is preferred, with the lobby's as the fallback. Leaving
        // comes before the disconnect, while the connection is still there.
        if (g_lnch_netplay_callbacks != nullptr && g_lnch_netplay_callbacks->leave != nullptr)
            g_lnch_netplay_callbacks->leave(g_lnch_netplay_callbacks->user);
        else
            psx_lobby_leave();
        psx_lobby_disconnect();
        ops.media_quit();
        return 0;
    case kLauncherResultRelaunch:
        return relaunch(ops, out_path, s->values.disc_path.string());
    default:
        // No usable result ends a rematch with 0, or with 1 when a script was waiting for the
        // window. On the first run the same case starts the game without a launcher.
        psx_lobby_disconnect();
        if (const std::optional<int> end = script_without_window(ops, true))
            return end;
        ops.media_quit();
        return 0;
    }
}

}  // namespace

// The adapter is installed before its identity and game name are set. run_launcher calls this for
// the first run and again for each rematch.
void prepare_netplay_identity(const ShellStartup& s)
{
    const ShellWorkingValues& w = s.values;
    netplay_adapter_install();
    yx_np_configure_identity(sidecar_cfg_path(s.folders, "settings.toml").string(), w.lobby_url,
                             w.address_service);
    yx_np_set_netplay_game_name(w.game_name.empty() ? kUnnamedGameName : w.game_name);
    // The configured name is used only while the lobby has none, so a name already set in the
    // lobby survives a rematch.
    if (!w.player_name.empty() && psx_lobby_display_name()[0] == '\0')
        psx_lobby_set_display_name(w.player_name.c_str());
    psx_lobby_set_max_slots(w.players);
}

// More than a getter: the call also registers the window operations, so make it before running the
// launcher with the returned table.
LauncherHandoffOps launcher_handoff_ops()
{
    // The product's launcher window: the platform layer's window and the ImGui loop.
    launcher_set_window_ops(launcher_imgui_window_ops());
    return LauncherHandoffOps{sdl_media_init, sdl_media_quit, keel_launcher_run_window, keel_launcher_relaunch_exe,
                              exec_launcher};
}

std::optional<int> run_launcher_handoff(ShellStartup* s, const char* argv0, const LauncherHandoffOps& ops)
{
    return run_launcher(s, argv0, ops, LauncherRun::kFirst);
}

// Builds the record, runs the window and acts on its result. Globals and labels have to be ready
// before run_window, because the launcher reads them through the info record and its callbacks.
std::optional<int> run_launcher(ShellStartup* s, const char* argv0, const LauncherHandoffOps& ops, LauncherRun run)
{
    const bool rematch = run == LauncherRun::kRematch;
    launcher_boot_timing_mark("host:before_sdl_init");
    // Without SDL there is no window. The result is empty, so the game starts without the
    // launcher, unless a script was given.
    if (!ops.media_init())
        return script_without_window(ops, false);
    launcher_boot_timing_mark("host:after_sdl_init");
    keel_launcher_set_preserve_sdl(1);

    // The choice is open when there are BIOS images to pick from or when none is built in. When it
    // is closed, a first run keeps the snapshot's own entry.
    const bool bios_choice_open = psx_bios_has_selectable() != 0 || psx_bios_registry_count == 0;
    const fs::path settings_file = runtime_file_to_read(s->folders, "settings.toml");
    CorvaneV4::UserSettings snapshot = launcher_settings_snapshot(settings_file, s->values);
    if (rematch)
        remembered_bios_entry(*s, &snapshot);
    else if (bios_choice_open)
        prepare_bios_entry(*s, &snapshot);
    // A disc from the options replaces the working one only if it exists; otherwise the earlier
    // disc stays.
    if (s->options.disc_path && !s->options.disc_path->empty()) {
        const fs::path disc = normalize_disc_path_for_launch(*s->options.disc_path);
        std::error_code ec;
        if (fs::exists(disc, ec))
            s->values.disc_path = disc;
    }

    // Both records are plain and large; they live for this call.
    auto record = std::make_unique<KeelLauncherCSettings>();
    *record = {};
    fill_launcher_settings(snapshot, s->values, record.get());
    // Done after the fill, which would otherwise put the settings' name over the one used in the
    // lobby.
    if (rematch)
        launcher_copy_text(record->netplay_name, sizeof record->netplay_name, psx_lobby_display_name());

    // Has to run before yx_fill_psx_launcher_game_info, which stores pointers into these paths.
    yx_kui_set_sidecar_paths(s->folders.exe_dir.string(), bind_files_folder(s->folders).string());
    const ShellWorkingValues& w = s->values;
    prepare_netplay_identity(*s);
    // The disc and BIOS checks read these globals while the window is open, so they are set before
    // it runs.
    g_lnch_argv0 = argv0 ? argv0 : "";
    g_lnch_expected_serial = w.game_id;
    g_lnch_expected_crc = w.disc_crc;
    g_lnch_has_crc = w.has_disc_crc;
    // The labels point into the strings of s->values, so neither this list nor the languages may
    // change until the window has closed.
    std::vector<const char*> labels;
    for (const auto& language : w.languages)
        labels.push_back(language.label.c_str());
    // With no region in the game description, it is derived from the game's serial.
    const std::string region = !w.game_region.empty() ? w.game_region : region_label_from_serial(w.game_id);
    KeelLauncherCGameInfo info{};
    yx_fill_psx_launcher_game_info(&info, w.game_name.empty() ? nullptr : w.game_name.c_str(), region.c_str(),
                                   w.players, w.offer_vulkan, w.lock_mode, w.lock_device, w.p1_mode,
                                   labels.empty() ? nullptr : labels.data(), int32_t(labels.size()), rematch);
    launcher_boot_timing_mark("host:setup_checks_done");

    // Starts empty, so an empty text after the run means the launcher passed no path back.
    char out_path[kOutPathBytes] = {};
    const std::string title = (w.game_name.empty() ? std::string(kUnnamedGameName) : w.game_name) + " - Launcher";
    const std::string disc = w.disc_path.string();
    std::string exe_dir = s->folders.exe_dir.string();
    launcher_boot_timing_mark("host:before_run_window");
    const int32_t result = ops.run_window(title.c_str(), record.get(), &info, exe_dir.data(),
                                          disc.empty() ? nullptr : disc.c_str(), out_path, sizeof out_path);
    launcher_boot_timing_mark("host:after_run_window");

    if (rematch)
        return rematch_result(result, *record, out_path, bios_choice_open, &snapshot, s, ops);
    switch (result) {
    case kLauncherResultPlay:
        // The player's settings are applied first, then the match's caps and launch data on top of
        // them. A session BIOS that cannot be applied ends the run with its status.
        apply_launcher_settings(*record, out_path, bios_choice_open, &snapshot, s, false);
        if (record->netplay_launch.valid != 0) {
            apply_lobby_match_caps(psx_lobby_match_caps(), &s->values);
            apply_netplay_launch(record->netplay_launch, &s->options.netplay);
            if (const std::optional<int> end = apply_session_bios(&s->options, s->folders)) {
                ops.media_quit();
                return end;
            }
        }
        // SDL is left open for the game; the branches that end the run close it themselves.
        return std::nullopt;
    case kLauncherResultQuit:
        std::printf("corvane: launcher closed; exiting.\n");
        std::fflush(stdout);
        ops.media_quit();
        return 0;
    case kLauncherResultRelaunch:
        return relaunch(ops, out_path, disc);
    default:
        // The window gave no usable result. The run goes on to the game without it, or ends with 1
        // when a script needed the window.
        return script_without_window(ops, true);
    }
}
