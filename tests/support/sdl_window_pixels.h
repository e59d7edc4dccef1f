// What an X server shows in an SDL window: its pixels read back through Xlib (x_window_pixels.h).
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include "tests/support/x_window_pixels.h"

namespace corvane_test {

// The SDL window's pixels (false when it is no X11 window or cannot be read).
inline bool x_window_pixels(SDL_Window* window, std::vector<uint32_t>* pixels, int* w, int* h)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    return x_window_pixels(info.info.x11.display, info.info.x11.window, pixels, w, h);
}

}  // namespace corvane_test
