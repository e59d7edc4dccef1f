/*
 * Brings up SDL, one OpenGL 3.3 core window and its context for the launcher, and takes them down
 * again. Opening runs in a fixed order: SDL, display check, GL attributes, size fitting, window,
 * context, then the first metrics; a failing step undoes the earlier ones and returns 0. The
 * LauncherPlatform struct carries the window, context and sizes between calls, while one file-wide
 * flag decides whether SDL itself is shut down.
 */
#include "launcher/platform/launcher_platform.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "platform/sdl_shim.h"

namespace {

constexpr int kGlMajor = 3;
constexpr int kGlMinor = 3;
constexpr int kFitMargin = 64;    // kept free on each axis of the usable area
constexpr int kFloorWidth = 820;  // narrowest window the pages are laid out for
constexpr int kFloorHeight = 600;
constexpr const char* kForceBoundsEnv = "LNG_FORCE_USABLE_BOUNDS";

// While true, closing and a failed open after SDL_Init end SDL for the whole process. A host that
// goes on using SDL must clear it through launcher_platform_set_quit_sdl before either can happen.
bool s_quit_sdl = true;

void quit_sdl_if_owned()
{
    if (s_quit_sdl)
        SDL_Quit();
}

// The usable area: forced by the environment, else the primary display's; false when neither.
bool usable_bounds(int* w, int* h)
{
    if (launcher_platform_forced_bounds(SDL_getenv(kForceBoundsEnv), w, h))
        return true;
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0)
        return false;
    *w = r.w;
    *h = r.h;
    return true;
}

}  // namespace

bool launcher_platform_forced_bounds(const char* text, int* bounds_w, int* bounds_h)
{
    int w = 0, h = 0;
    // Both numbers must be read and positive: "1280x720" passes, "1280" does not. The outputs are
    // untouched on failure, so the caller can fall through to the display's own bounds.
    if (text == nullptr || text[0] == '\0' || std::sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
        return false;
    *bounds_w = w;
    *bounds_h = h;
    return true;
}

// Shrinks a size that is too large and never enlarges one that fits. A 1600x1200 request in a
// 1664x664 area has 1600x600 free, so the scale is min(1, 0.5) and gives 800x600; the width is
// then raised to the floor of 820.
void launcher_platform_fit_size(int bounds_w, int bounds_h, int* width, int* height)
{
    const int w = *width, h = *height;
    const int aw = bounds_w - kFitMargin, ah = bounds_h - kFitMargin;
    if (w <= 0 || h <= 0 || aw <= 0 || ah <= 0 || (w <= aw && h <= ah))
        return;
    const float s = std::min(float(aw) / float(w), float(ah) / float(h));
    if (!(s > 0.0f && s < 1.0f))
        return;
    const int sw = int(float(w) * s), sh = int(float(h) * s);
    // A floor applies only where the free area can hold it, and it gives up the aspect ratio. On a
    // smaller area the scaled size stands, so the window still fits the display.
    const bool height_floor = sh < kFloorHeight && ah >= kFloorHeight;
    const int fitted_h = std::min(ah, sh);
    if (sw < kFloorWidth && aw >= kFloorWidth) {
        *width = kFloorWidth;
    } else {
        const int fitted_w = std::min(aw, sw);
        if (fitted_w > 0)
            *width = fitted_w;
    }
    if (height_floor)
        *height = kFloorHeight;
    else if (fitted_h > 0)
        *height = fitted_h;
}

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height)
{
    if (p == nullptr)
        return 0;
    *p = LauncherPlatform{};
    launcher_boot_timing_mark("kui:platform_open:begin");
    SDL_SetMainReady();
    // Hints go before SDL_Init so that they are in force when the controller subsystem starts.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    // A window nobody sees would wait for a choice forever: without a display the window fails.
    if (!platform::sdl_video_shows_windows()) {
        std::fprintf(stderr, "[launcher] no display to show the launcher window on (SDL video driver %s)\n",
                     platform::sdl_video_driver_name());
        quit_sdl_if_owned();
        return 0;
    }
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    // A size that is not positive skips the fitting and goes to SDL as given.
    if (width > 0 && height > 0) {
        int bw = 0, bh = 0;
        if (usable_bounds(&bw, &bh))
            launcher_platform_fit_size(bw, bh, &width, &height);
    }
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                 height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (p->window == nullptr) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_owned();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (p->gl_context == nullptr) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        // Cleared so that a later launcher_platform_close does not destroy the window a second
        // time.
        p->window = nullptr;
        quit_sdl_if_owned();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    // Without vertical-blank waits (Xvfb) the UI loop's own event time-out paces the frames.
    SDL_GL_SetSwapInterval(1);
    launcher_platform_refresh_metrics(p);
    launcher_boot_timing_mark("kui:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p)
{
    if (p == nullptr || p->window == nullptr)
        return;
    SDL_GetWindowSize(p->window, &p->width, &p->height);
    SDL_GetWindowSizeInPixels(p->window, &p->pixel_width, &p->pixel_height);
    // SDL2 has no per-window display scale; the drawable's pixel density stands in for it.
    const float scale = p->width > 0 ? float(p->pixel_width) / float(p->width) : 0.0f;
    // A window 1280 units wide with 2560 pixels gets a scale of 2. A zero width or pixel width
    // falls back to 1, so the scale is always positive.
    p->scale = scale > 0.0f ? scale : 1.0f;
}

void launcher_platform_present(LauncherPlatform* p)
{
    if (p == nullptr || p->window == nullptr)
        return;
    SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p)
{
    if (p == nullptr)
        return;
    // The context goes before the window it was created for, and SDL itself last. Clearing the
    // pointers lets a repeated call skip both deletions.
    if (p->gl_context != nullptr)
        SDL_GL_DeleteContext(p->gl_context);
    p->gl_context = nullptr;
    if (p->window != nullptr)
        SDL_DestroyWindow(p->window);
    p->window = nullptr;
    quit_sdl_if_owned();
}
