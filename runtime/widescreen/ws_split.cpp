/*
 * Detects a side-by-side split from the draw areas the guest sets. Each draw-area change is
 * compared with the current display and may mark the left or right half as seen in this frame. The
 * vblank step turns those marks into one age per half and then empties the trace. The query
 * compares both ages with a limit, so a half may miss a few frames without ending the split.
 */
#include "runtime/widescreen/ws_split.h"

#include <algorithm>
#include <cstdint>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/widescreen/ws_internal.h"

namespace {

// Also the ceiling of an age: it is the top of uint8_t, and one more step would wrap to 0, which
// means just seen.
inline constexpr uint8_t kAgeUnseen = 255;
inline constexpr int kRecentAge = 8;
inline constexpr int kMinWidth = 256;
inline constexpr int kMinHeight = 128;
inline constexpr int kWideDisplay = 288;
inline constexpr int kWideMarginShift = 5;
inline constexpr int kNarrowMargin = 8;
inline constexpr int kMaxTraceHeight = 512;

struct SplitTrace {
    uint8_t left_seen;
    uint8_t right_seen;
    // Stays 0 in a frame where no draw area passed the checks.
    uint16_t width;
    uint16_t height;
};

SplitTrace split_trace_this{}, split_trace_last{};
uint16_t split_recent_display_w = 0, split_recent_display_h = 0;
uint8_t split_recent_left_age = kAgeUnseen, split_recent_right_age = kAgeUnseen;

void age_half(uint8_t& age, bool seen)
{
    if (seen)
        age = 0;
    else if (age != kAgeUnseen)
        ++age;
}

}  // namespace

void ws_split_reset()
{
    split_trace_this = split_trace_last = SplitTrace{};
    split_recent_display_w = split_recent_display_h = 0;
    split_recent_left_age = split_recent_right_age = kAgeUnseen;
}

void ws_split_ages(int* left_age, int* right_age)
{
    *left_age = split_recent_left_age;
    *right_age = split_recent_right_age;
}

void split_trace_note_draw_area()
{
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    const int w = d.width, h = d.height;
    if (w < kMinWidth || h < kMinHeight)
        return;
    // An odd width has no exact middle column, and a display reaching past VRAM gives edges that
    // no draw area can match.
    if (d.depth24 || d.disabled || (w & 1) || d.start_x + w > GPU_VRAM_WIDTH ||
        d.start_y + std::min(h, kMaxTraceHeight) > GPU_VRAM_HEIGHT)
        return;
    const int left = int(g_gpu.draw_area_left), right = int(g_gpu.draw_area_right);
    if (left >= right || g_gpu.draw_area_top >= g_gpu.draw_area_bottom)
        return;
    // Halves seen at another size were measured against other edges, so one half at each size must
    // not add up to a split.
    if (split_trace_this.width != 0 && (split_trace_this.width != w || split_trace_this.height != h))
        split_trace_this.left_seen = split_trace_this.right_seen = 0;
    split_trace_this.width = uint16_t(w);
    split_trace_this.height = uint16_t(h);
    // The tolerance for each edge. A 320-pixel display at x 0 gets 320 >> 5 = 10, so the left half
    // needs left <= 10 and right in 149..169, and the right half needs left in 150..170 and right
    // >= 309. The -1 terms are there because the right edge of a draw area is inclusive. A
    // full-width area, 0..319, matches neither half.
    const int b = w >= kWideDisplay ? w >> kWideMarginShift : kNarrowMargin;
    const int x = d.start_x, mid = x + w / 2;
    if (left <= x + b && right >= mid - b - 1 && right <= mid + b - 1)
        split_trace_this.left_seen = 1;
    if (left >= mid - b && left <= mid + b && right >= x + w - b - 1)
        split_trace_this.right_seen = 1;
}

void split_trace_vblank()
{
    split_trace_last = split_trace_this;
    const SplitTrace& t = split_trace_this;
    // A new size restarts the ages before this frame's marks are applied below, so the first frame
    // at that size already counts. A frame without a usable draw area keeps the size and only ages
    // the halves.
    if (t.width != 0 && (t.width != split_recent_display_w || t.height != split_recent_display_h)) {
        split_recent_left_age = split_recent_right_age = kAgeUnseen;
        split_recent_display_w = t.width;
        split_recent_display_h = t.height;
    }
    age_half(split_recent_left_age, t.left_seen != 0);
    age_half(split_recent_right_age, t.right_seen != 0);
    split_trace_this = SplitTrace{};
}

int gpu_last_frame_vertical_split_screen()
{
    // A half seen at one vblank has age 0 and still counts after eight more without it; the ninth
    // ends the split.
    return split_recent_left_age <= kRecentAge && split_recent_right_age <= kRecentAge ? 1 : 0;
}

void gpu_vertical_split_debug(int* active, int* left_age, int* right_age)
{
    if (active)
        *active = gpu_last_frame_vertical_split_screen();
    if (left_age)
        *left_age = split_recent_left_age;
    if (right_age)
        *right_age = split_recent_right_age;
}
