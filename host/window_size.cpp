/*
 * Picks a width from the request and the usable area, then derives the height from the aspect.
 */
#include "host/window_size.h"

#include <algorithm>

namespace {

constexpr int kMinWindowWidth = 640;
constexpr int kDefaultWindowWidth = 1280;

}  // namespace

WindowSize choose_window_size(int requested_w, int usable_w, int usable_h, int num, int den)
{
    WindowSize w;
    if (usable_w > 0 && usable_h > 0) {
        const int wanted = std::max(kMinWindowWidth, requested_w > 0 ? requested_w : usable_w);
        w.width = std::min(usable_w, wanted);
        // At 16:9 on 1920x1040, width 1920 needs height 1080, so the width becomes 1848 and the
        // height 1039.
        if (w.width * den / num > usable_h)
            w.width = usable_h * num / den;
    } else {
        w.width = requested_w > 0 ? std::max(kMinWindowWidth, requested_w) : kDefaultWindowWidth;
    }
    w.height = w.width * den / num;
    return w;
}
