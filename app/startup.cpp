/*
 * Turns the process arguments, the environment and the files found near the program into one
 * ShellStartup record. shell_startup drives it: it finds the folders, parses the options, resolves
 * and loads game.toml, stacks the configuration layers, settles the memory card folder, sweeps old
 * temporaries and then starts the mods and the overlay worker. Later steps read what earlier ones
 * stored, so their order matters. A returned number is an exit status, while an empty optional
 * lets the run go on.
 */
#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "app/bios_resolve.h"
#include "app/codegen_setup.h"
#include "app/config_push.h"
#include "app/mod_launch.h"
#include "app/settings_apply.h"
#include "app/shell_messages.h"
#include "app/overlay_preworker.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/user_settings.h"
#include "host/host_diag.h"
#include "launcher/launcher_boot_timing.h"
#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/modal_wait.h"
#include "mods/text_xlate.h"
#include "netplay/psx_netplay.h"
#include "runtime/diag/crash_report.h"
#include "runtime/diag/freeze_heartbeat.h"
#include "runtime/savestate/savestate_store.h"

namespace fs = std::filesystem;

fs::path g_active_config_path;

namespace {

constexpr const char* kGameFile = "game.toml";
constexpr const char* kSettingsFile = "settings.toml";
constexpr const char* kGameOptionsFile = "game_options.toml";

// Loads game.toml; false after the failure line.
bool load_game(CorvaneV4::GameConfig* config)
{
    try {
        *config = CorvaneV4::load_game_config(g_active_config_path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: failed to load --game %s: %s\n", g_active_config_path.c_str(), e.what());
        return false;
    }
    return true;
}

// The game options declared beside game.toml; a broken file is reported and the run goes on
// without them. Their values are kept by the mods' game-options service.
std::vector<CorvaneV4::GameOption> read_game_options()
{
    try {
        // For a bare "game.toml" the parent path is empty, so the options file is then looked up
        // in the current folder.
        return CorvaneV4::load_game_options(g_active_config_path.parent_path() / kGameOptionsFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: game_options.toml ignored: %s\n", e.what());
    }
    return {};
}

// A write that a kill cut short leaves its temporary file beside the file it was replacing; the
// folders this program writes in are swept at each start, the savestate slots' folders (one per
// BIOS, and a netplay guest's) included. Temporaries that a running writer holds (another instance
// in the same folder) are locked and stay.
void remove_stale_temporaries(const ShellStartup& s)
{
    std::error_code ec;
    std::vector<fs::path> folders = {fs::current_path(ec), s.folders.exe_dir, s.folders.state_dir,
                                     s.values.memcard_dir, s.folders.exe_dir / kModsFolder};
    for (const char* bios : kSavestateBiosFolders)
        folders.push_back(s.values.memcard_dir / bios);
    char sandbox[kSavestatePathChars + 1];
    psx_netplay_sandbox_path(s.values.memcard_dir.c_str(), sandbox, sizeof sandbox);
    folders.push_back(sandbox);
    // A card file may lie outside the memory card folder, so its own folder joins the list.
    for (const fs::path& card : {s.values.card1, s.values.card2})
        if (!card.empty())
            folders.push_back(card.parent_path());
    std::vector<fs::path> swept;
    for (const fs::path& folder : folders) {
        // An empty entry stands for the current folder, as with a card given as a bare file name.
        // Normalising makes "/a/b/../c" and "/a/c" one entry, so that folder is swept once;
        // symbolic links are not resolved.
        const fs::path where = fs::absolute(folder.empty() ? fs::path(".") : folder, ec).lexically_normal();
        if (ec || std::find(swept.begin(), swept.end(), where) != swept.end())
            continue;
        swept.push_back(where);
        if (const int removed = platform::remove_stale_temporaries(where))
            platform::log_progress("removed %d stale temporary file%s in %s", removed, removed == 1 ? "" : "s",
                                   where.c_str());
    }
}

}  // namespace

// A missing file is told apart from a missing choice. Without --game an empty result is allowed,
// but a --game path that is not found comes back as given, so loading fails under the name the
// user typed instead of falling back to the built-in settings.
fs::path resolve_game_path(const std::optional<std::string>& game_arg, const fs::path& exe_dir)
{
    if (!game_arg)
        return resolve_existing_runtime_path(kGameFile, exe_dir);
    const fs::path given(*game_arg);
    if (given.is_absolute())
        return given;
    const fs::path found = resolve_existing_runtime_path(*game_arg, exe_dir);
    return found.empty() ? given : found;
}

bool prepare_memcard_dir(const std::string& option, const RuntimeFolders& folders, fs::path* dir, std::string* reason)
{
    fs::path path(option);
    if (path.is_relative())
        path = runtime_folder_to_write(folders, option.c_str());
    path = path.lexically_normal();
    std::error_code ec;
    // A folder that already exists is no error here; a file of that name is, either through ec or
    // through the directory test. *dir is written only on success.
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path)) {
        *reason = ec ? ec.message() : "not a directory";
        return false;
    }
    *dir = path;
    return true;
}

// Each layer may write over values an earlier one set, so moving a call changes which source wins.
// A null game skips the game.toml push, and the other layers still apply.
void apply_configuration_layers(const CorvaneV4::GameConfig* game, const CorvaneV4::UserSettings& settings,
                                const fs::path& settings_path, const ShellEnvironment& env, LaunchOptions* options,
                                ShellWorkingValues* values)
{
    if (game) {
        push_game_config(*game, env, values);
        std::printf("corvane: loaded game config %s (%s, %s)\n", game->config_path.c_str(), game->name.c_str(),
                    game->id.c_str());
    }
    const std::string debug_port = debug_port_notice(options->debug_port_given, game && game->runtime.has_debug_port);
    std::fputs(debug_port.c_str(), stderr);
    if (!values->game_name.empty())
        s_picker_game_name = values->game_name;
    apply_user_settings(settings, settings_path, options, values);
    apply_mod_owned_rules();
    apply_environment_overrides(env);
}

std::optional<int> shell_startup(int argc, const char* const* argv, ShellStartup* s)
{
    // setvbuf must come before any output on the stream. Line buffering sends out each finished
    // line even when the output goes to a file or pipe, so little is lost if the process dies.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    std::fputs("corvane: main() entered\n", stderr);
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    psx_crash_trace_set_stack_profile(stack_profile_json);
    // A message box or a desktop dialog holds the main thread on purpose: the freeze watch is told.
    platform::set_modal_wait_hooks({freeze_heartbeat_hold_begin, freeze_heartbeat_hold_end});
    launcher_boot_timing_mark("host:crash_handlers");

    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    s->folders = runtime_folders_for(exe_dir_from_argv(argv0));
    const fs::path& exe_dir = s->folders.exe_dir;

    // The defaults come first because they would otherwise wipe what the environment and the
    // command line put into the same record.
    psx_netplay_config_defaults(&s->options.netplay);
    psx_netplay_apply_env(&s->options.netplay);
    parse_command_line(argc, argv, &s->options);
    s->switches = read_startup_switches();
    apply_startup_switches(s->switches, &s->options);
    host_settings_edit().headless = s->options.headless ? 1 : 0;

    g_active_config_path = resolve_game_path(s->options.game_path, exe_dir);
    // Static, so the pointer handed on stays valid after this function returns.
    static std::string s_config_path_text;
    s_config_path_text = g_active_config_path.string();
    set_active_config_path_text(g_active_config_path.empty() ? nullptr : s_config_path_text.c_str());
    std::optional<CorvaneV4::GameConfig> game;
    // No game file is a valid state and the run goes on; a file that fails to load ends start-up
    // with status 1.
    if (g_active_config_path.empty()) {
        std::fprintf(stderr, "corvane: no %s found in %s or any folder above it; the built-in settings apply\n",
                     kGameFile, exe_dir.c_str());
    } else {
        if (!load_game(&game.emplace()))
            return 1;
        s->game_loaded = true;
    }
    launcher_boot_timing_mark("host:game_config_done");
    // Reading and writing are resolved separately: the file read now need not be the one that is
    // written later.
    host_settings_edit().runtime_settings_path = sidecar_cfg_path(s->folders, kSettingsFile);
    const fs::path settings_file = runtime_file_to_read(s->folders, kSettingsFile);
    apply_configuration_layers(game ? &*game : nullptr, CorvaneV4::load_user_settings(settings_file), settings_file,
                               read_shell_environment(), &s->options, &s->values);
    // Translation files sit beside game.toml; without a game file none are read.
    const std::string xlate_base = s->game_loaded ? g_active_config_path.parent_path().string() : std::string();
    text_xlate_init(xlate_base.c_str(), s->values.language.c_str());

    // Handled after the layers, so the command line beats a folder from the settings. The card
    // paths are cleared because they could still point outside the chosen folder.
    if (s->options.memcard_dir) {
        fs::path dir;
        std::string reason;
        if (!prepare_memcard_dir(*s->options.memcard_dir, s->folders, &dir, &reason)) {
            std::fprintf(stderr, "corvane: cannot create --memcard-dir %s: %s\n", s->options.memcard_dir->c_str(),
                         reason.c_str());
            return 1;
        }
        s->options.memcard_dir = dir.string();
        s->values.memcard_dir = dir;
        s->values.card1.clear();
        s->values.card2.clear();
        std::printf("corvane: CLI writable-state directory = %s\n", dir.c_str());
    }
    if (s->values.memcard_dir.empty())
        s->values.memcard_dir = s->folders.state_dir;
    // The sweep needs the final folder and card paths, so it waits until both are settled.
    remove_stale_temporaries(*s);

    // Without a game the path is empty, and reading the options would pick up a file from the
    // current folder.
    mods_startup(*s, s->game_loaded ? read_game_options() : std::vector<CorvaneV4::GameOption>{});
    launcher_boot_timing_mark("host:pre_overlay_worker");
    if (game && s->values.overlay_cache)
        overlay_preworker_start(overlay_preworker_plan(*game, exe_dir));

    s->launcher_runs = launcher_should_run(s->options, s->switches, s->values.skip_launcher);
    return std::nullopt;
}
