// The launcher's entry as a host port calls it: one run of the launcher window with the host's
// settings and game description, ending in play, quit, window failure or play after a rebuild.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/keel_launcher_records.h"

struct LauncherModel;
struct LauncherTheme;

enum KeelLauncherResult : int32_t {
    kLauncherResultPlay = 0,
    kLauncherResultQuit = 1,
    kLauncherResultWindowFailed = 2,
    kLauncherResultRelaunch = 3,
};

inline constexpr int kLauncherWindowWidth = 1100;
inline constexpr int kLauncherWindowHeight = 880;

// Runs the launcher and blocks until its window closes. `settings` is read at the start and
// overwritten only on play; `out_path` (when given with a size) receives the path to play.
int32_t keel_launcher_run_window(const char* title, KeelLauncherCSettings* settings,
                                 const KeelLauncherCGameInfo* game_info, void* reserved, const char* rom_path,
                                 char* out_path, size_t out_size);

// 1 with the rebuilt program's path saved by the last run that ended in a relaunch; 0 when none
// is saved or the buffer is missing.
int32_t keel_launcher_relaunch_exe(char* buf, size_t size);

// With `preserve` set the media layer stays initialised when the launcher window closes.
void keel_launcher_set_preserve_sdl(int32_t preserve);

// The window and its UI loop: opening the window with its GL context, running the pages until the
// model's exit code leaves 0, closing it. A run without them cannot show a window.
struct LauncherWindowOps {
    void* (*open)(const char* title, int width, int height);
    int32_t (*run)(void* window, LauncherModel* model, const LauncherTheme* theme);
    void (*close)(void* window);
    void (*set_quit_sdl)(int32_t quit);
};
// Installs the window layer (null: none).
void launcher_set_window_ops(const LauncherWindowOps* ops);
