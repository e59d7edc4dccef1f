// What an X server shows in a window (Xvfb in the window tests): the window's pixels read back
// through Xlib as 0xRRGGBB, whatever presenter drew them (software, OpenGL or Vulkan).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

namespace corvane_test {

// The X window's pixels (false when it cannot be read).
inline bool x_window_pixels(Display* display, Window window, std::vector<uint32_t>* pixels, int* w, int* h)
{
    XSync(display, False);
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, window, &a) == 0 || a.width <= 0 || a.height <= 0)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    *w = a.width;
    *h = a.height;
    pixels->resize(size_t(a.width) * size_t(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            (*pixels)[size_t(y) * size_t(a.width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return true;
}

}  // namespace corvane_test
