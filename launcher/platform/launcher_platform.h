// The launcher's window: an SDL window with an OpenGL 3.3 core context, fitted to the display,
// with its size, pixel size and display scale kept up to date for the UI loop.
#pragma once

#include <cstdint>

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    int width, height;              // screen coordinates
    int pixel_width, pixel_height;  // drawable pixels: the GL viewport and screenshot size
    float scale;                    // display scale, 1.0 when the system reports none
    uint8_t quit_requested;         // set by the UI loop on a quit or window-close request
};

// 1 when the window and its context are ready; 0 on failure (a message on standard error) with
// nothing left open. A null title is "Launcher".
int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_present(LauncherPlatform* p);
// Destroys the context and the window, then shuts SDL down unless the application keeps it.
void launcher_platform_close(LauncherPlatform* p);
void launcher_platform_set_quit_sdl(int quit);

// The size a requested window takes on a usable area of bounds_w x bounds_h: unchanged when it
// fits (or the area is unknown, bounds 0), else shrunk with its aspect ratio kept, but no smaller
// than 820 x 600 where the area leaves room for that.
void launcher_platform_fit_size(int bounds_w, int bounds_h, int* width, int* height);
// The usable area forced by LNG_FORCE_USABLE_BOUNDS ("WxH", both above 0); false when the text
// is null, empty or does not give two positive numbers.
bool launcher_platform_forced_bounds(const char* text, int* bounds_w, int* bounds_h);
