#include "app/launcher_handoff.h"

#include <SDL.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/bios_resolve.h"
#include "app/codegen_host.h"
#include "app/disc_paths.h"
#include "app/launcher_game_info.h"
#include "app/launcher_settings_record.h"
#include "app/netplay_launch.h"
#include "app/overlay_preworker.h"
#include "launcher/keel_launcher.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_imgui.h"
#include "runtime/core/psx_bios_backend.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kOutPathBytes = 1024;
constexpr const char* kBiosCfg = "bios.cfg";

bool sdl_media_init() { return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0; }
void sdl_media_quit() { SDL_Quit(); }

// The program is started by path with its own argument vector: no shell sees the paths. The disc
// and BIOS also go into its sidecars, for a rebuilt program that starts from another folder.
void exec_with_argv(const std::string& program, const std::string& disc)
{
    codegen_write_relaunch_sidecars(program, disc);
    std::vector<std::string> args = {program};
    if (!disc.empty()) {
        args.push_back("--disc");
        args.push_back(disc);
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(program.c_str(), argv.data());
    std::fprintf(stderr, "corvane: relaunch of %s failed: %s\n", program.c_str(), std::strerror(errno));
}

// The BIOS entry of the settings: the command line's or settings.toml's choice, else bios.cfg's;
// with neither and no bios.cfg at all, a retail image found near the program is adopted.
void prepare_bios_entry(const ShellStartup& s, CorvaneV4::UserSettings* snap)
{
    std::string candidate = s.options.bios_given ? s.options.bios_path : std::string();
    if (candidate.empty())
        candidate = read_cached_path(s.folders, kBiosCfg);
    snap->has_bios_path = false;
    snap->bios_path.clear();
    if (!candidate.empty()) {
        const fs::path resolved = resolve_bios_path(candidate, s.folders.exe_dir);
        std::error_code ec;
        if (!resolved.empty() && fs::exists(resolved, ec)) {
            const fs::path canonical = fs::weakly_canonical(resolved, ec);
            snap->bios_path = ec ? fs::absolute(resolved, ec) : canonical;
            snap->has_bios_path = true;
        }
    }
    std::error_code ec;
    if (!snap->has_bios_path && !fs::exists(runtime_file_to_read(s.folders, kBiosCfg), ec)) {
        const fs::path found = discover_retail_bios_near(s.folders.exe_dir);
        if (!found.empty()) {
            snap->bios_path = found;
            snap->has_bios_path = true;
            write_cached_path(s.folders, kBiosCfg, found);
            std::fprintf(stderr, "corvane: setup adopted retail BIOS %s\n", found.c_str());
        }
    }
}

}  // namespace

LauncherHandoffOps launcher_handoff_ops()
{
    // The product's launcher window: the platform layer's window and the ImGui loop.
    launcher_set_window_ops(launcher_imgui_window_ops());
    return LauncherHandoffOps{sdl_media_init, sdl_media_quit, keel_launcher_run_window, keel_launcher_relaunch_exe,
                              exec_with_argv};
}

std::string relaunch_program(const LauncherHandoffOps& ops)
{
    char rebuilt[kLauncherPathBytes] = {};
    if (ops.relaunch_exe && ops.relaunch_exe(rebuilt, sizeof rebuilt) && rebuilt[0] != '\0')
        return rebuilt;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? g_lnch_argv0 : self.string();
}

std::optional<int> run_launcher_handoff(ShellStartup* s, const char* argv0, const LauncherHandoffOps& ops)
{
    launcher_boot_timing_mark("host:before_sdl_init");
    if (!ops.media_init())
        return std::nullopt;
    launcher_boot_timing_mark("host:after_sdl_init");
    keel_launcher_set_preserve_sdl(1);

    const bool bios_choice_open = psx_bios_has_selectable() != 0 || psx_bios_registry_count == 0;
    const fs::path settings_file = runtime_file_to_read(s->folders, "settings.toml");
    CorvaneV4::UserSettings snapshot = launcher_settings_snapshot(settings_file, s->values);
    if (bios_choice_open)
        prepare_bios_entry(*s, &snapshot);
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

    yx_kui_set_sidecar_paths(s->folders.exe_dir.string());
    const ShellWorkingValues& w = s->values;
    g_lnch_argv0 = argv0 ? argv0 : "";
    g_lnch_expected_serial = w.game_id;
    std::vector<const char*> labels;
    for (const auto& language : w.languages)
        labels.push_back(language.label.c_str());
    const std::string region = !w.game_region.empty() ? w.game_region : region_label_from_serial(w.game_id);
    KeelLauncherCGameInfo info{};
    yx_fill_psx_launcher_game_info(&info, w.game_name.empty() ? nullptr : w.game_name.c_str(), region.c_str(),
                                   w.players, w.offer_vulkan, w.lock_mode, w.lock_device, w.p1_mode,
                                   labels.empty() ? nullptr : labels.data(), int32_t(labels.size()), false);
    launcher_boot_timing_mark("host:setup_checks_done");

    char out_path[kOutPathBytes] = {};
    const std::string title = (w.game_name.empty() ? std::string("PSX") : w.game_name) + " - Launcher";
    const std::string disc = w.disc_path.string();
    std::string exe_dir = s->folders.exe_dir.string();
    launcher_boot_timing_mark("host:before_run_window");
    const int32_t result = ops.run_window(title.c_str(), record.get(), &info, exe_dir.data(),
                                          disc.empty() ? nullptr : disc.c_str(), out_path, sizeof out_path);
    launcher_boot_timing_mark("host:after_run_window");

    switch (result) {
    case kLauncherResultPlay:
        apply_launcher_settings(*record, out_path, bios_choice_open, &snapshot, s);
        if (record->netplay_launch.valid != 0) {
            apply_lobby_match_caps(psx_lobby_match_caps(), &s->values);
            apply_netplay_launch(record->netplay_launch, &s->options.netplay);
            if (const std::optional<int> end = apply_session_bios(&s->options, s->folders)) {
                ops.media_quit();
                return end;
            }
        }
        return std::nullopt;
    case kLauncherResultQuit:
        std::printf("corvane: launcher closed; exiting.\n");
        std::fflush(stdout);
        ops.media_quit();
        return 0;
    case kLauncherResultRelaunch:
        std::printf("corvane: relaunch after generate/rebuild\n");
        std::fflush(stdout);
        overlay_preworker_join(false);  // its set-up must not be cut off half-way by the new image
        ops.exec_program(relaunch_program(ops), out_path[0] != '\0' ? std::string(out_path) : disc);
        ops.media_quit();
        return 1;
    default:
        return std::nullopt;
    }
}
