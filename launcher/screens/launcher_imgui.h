// The launcher's user-interface loop in its window: Dear ImGui over SDL2 and OpenGL 3, the gamepads
// polled each frame, the scripted UI driver run after drawing, the frame presented. The pages drawn
// are the page frame and its panels.
#pragma once

#include <cstdint>

struct LauncherPlatform;
struct LauncherModel;
struct LauncherTheme;
struct LauncherWindowOps;

// Runs frames until the model's exit code leaves 0 or the window is asked to close (then 2).
int32_t launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
const char* launcher_backend_name();

// The window layer for keel_launcher_run_window: the platform's window and this loop.
const LauncherWindowOps* launcher_imgui_window_ops();
