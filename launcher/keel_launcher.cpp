/*
 * Runs one launcher window from open to close through an installed table of window functions and
 * turns its exit code into a result for the host. Settings go into a model that lives for the run,
 * the window works on that model, and they are copied back only when the run ends in play. The
 * window table, the choice to keep SDL running and the path of a rebuilt program outlast a run in
 * file-level state.
 */
#include "launcher/keel_launcher.h"

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_jobs.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/launcher_theme.h"

namespace {

char g_last_relaunch_exe[kLauncherPathBytes];
const LauncherWindowOps* s_window_ops = nullptr;
bool s_quit_sdl = true;

}  // namespace

// Passes on the stored SDL choice, so it takes effect whether it was made before or after the
// table was installed.
void launcher_set_window_ops(const LauncherWindowOps* ops)
{
    s_window_ops = ops;
    if (ops && ops->set_quit_sdl)
        ops->set_quit_sdl(s_quit_sdl ? 1 : 0);
}

void keel_launcher_set_preserve_sdl(int32_t preserve)
{
    s_quit_sdl = preserve == 0;
    if (s_window_ops && s_window_ops->set_quit_sdl)
        s_window_ops->set_quit_sdl(s_quit_sdl ? 1 : 0);
}

int32_t keel_launcher_relaunch_exe(char* buf, size_t size)
{
    if (buf == nullptr || size == 0 || g_last_relaunch_exe[0] == '\0')
        return 0;
    launcher_copy_text(buf, size, g_last_relaunch_exe);
    return 1;
}

int32_t keel_launcher_run_window(const char* title, KeelLauncherCSettings* settings,
                                 const KeelLauncherCGameInfo* game_info, void* /*reserved*/, const char* rom_path,
                                 char* out_path, size_t out_size)
{
    // Cleared first so that a run ending in any other way cannot leave an older path to be read.
    g_last_relaunch_exe[0] = '\0';
    launcher_boot_timing_mark("kui:run_window:enter");
    // One copy of the pointer serves the whole run, so the window is closed by the table that
    // opened it.
    const LauncherWindowOps* ops = s_window_ops;
    void* window = ops && ops->open ? ops->open(title ? title : "Launcher", kLauncherWindowWidth,
                                                kLauncherWindowHeight)
                                    : nullptr;
    if (window == nullptr)
        return kLauncherResultWindowFailed;

    LauncherModel model;
    launcher_model_init(&model, settings, game_info, rom_path);
    launcher_binds_load(&model, game_info ? game_info->config_ini_path : nullptr,
                        game_info ? game_info->keybinds_ini_path : nullptr);
    launcher_boot_timing_mark("kui:model+binds_ready");
    LauncherTheme theme;
    launcher_theme_fill(&theme, game_info ? game_info->system_id : nullptr);

    const int32_t exit_code = ops->run ? ops->run(window, &model, &theme) : kExitQuit;
    // A job still running belongs to this run's model: detach it before the model goes.
    launcher_model_cancel_job(&model);
    if (ops->close)
        ops->close(window);
    if (exit_code != kExitPlay && exit_code != kExitPlayAfterRebuild)
        return kLauncherResultQuit;

    launcher_model_commit(&model, settings);
    if (out_path != nullptr && out_size != 0) {
        const char* effective = launcher_model_effective_rom_path(&model);
        launcher_copy_text(out_path, out_size, effective[0] != '\0' ? effective : rom_path ? rom_path : "");
    }
    if (exit_code == kExitPlayAfterRebuild) {
        // Without a path the result is still a relaunch, and keel_launcher_relaunch_exe then
        // returns 0.
        if (model.rebuilt_exe_path[0] != '\0')
            launcher_copy_text(g_last_relaunch_exe, sizeof g_last_relaunch_exe, model.rebuilt_exe_path);
        return kLauncherResultRelaunch;
    }
    return kLauncherResultPlay;
}
