/*
 * Adjusts the x positions and widths of 2D primitives for a wide display and leaves y alone. The
 * squeeze scales by ws_xnum / ws_xden about a pivot, taken from the packet's tag, else its prepass
 * entry, else its place on the screen. The native-wide path instead moves or stretches primitives
 * by the margin ws_nw_offset gives. Tags and entries are found through ws_packet_source, so a
 * transform has to run while its own packet is the current one. The last functions clear the wide
 * target along with the guest's frame buffers.
 */
#include "runtime/widescreen/ws_transforms.h"

#include <algorithm>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/widescreen/ws_gate.h"
#include "runtime/widescreen/ws_internal.h"

namespace {

inline constexpr int32_t kBackdropEdgePixels = 24;
inline constexpr int32_t kBackdropMinHeight = 64;
inline constexpr int kFbClearRows = GPU_VRAM_HEIGHT;
inline constexpr int kBothMargins = 3;

// Equal terms would scale by one, so every squeeze can be skipped then.
bool squeezing() { return ws_xnum != ws_xden && !gpu_ws_present_native_43(); }

int32_t display_w_or_320()
{
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width != 0 ? d.width : kWsScreenW;
}

// A box that covers the whole display, or a large one, is no UI element.
bool full_or_large(int32_t x, int32_t y, int32_t w, int32_t h, int32_t base, int32_t W, int32_t H)
{
    if (x <= base && x + w >= base + W && y <= 0 && y + h >= H)
        return true;
    // On a 320x240 display a box of 161x61 is already large, while a 320x40 bar is not and can
    // still be squeezed.
    return w > W / 2 && h > H / 4;
}

// A linear search where the first entry with the masked packet address wins. The result points
// into the shared prepass table, so use it before that table is filled again.
const WsUiPrepassEntry* find_prepass_entry(uint32_t source)
{
    const uint32_t key = source & kWsPacketKeyMask;
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i)
        if (ws_ui_prepass[i].packet == key)
            return &ws_ui_prepass[i];
    return nullptr;
}

// The pivot of the UI entry the box belongs to, when the automatic UI squeeze applies to it.
const WsUiPrepassEntry* auto_ui_entry(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Tagged packets have an anchor of their own and must not be squeezed about a group pivot as
    // well.
    if (w <= 0 || ws_tag_lookup(ws_packet_source(), nullptr))
        return nullptr;
    if (full_or_large(x, y, w, h, ws_viewport_base(), ws_disp_w(), ws_display_h()))
        return nullptr;
    const uint32_t source = ws_packet_source();
    if (!ws_auto_ui_squash || !squeezing() || source == kWsUnknownSource)
        return nullptr;
    const WsUiPrepassEntry* e = find_prepass_entry(source);
    if (e)
        ++ws_auto_ui_candidate_count;
    return e;
}

}  // namespace

// Rounds to nearest, with halves going away from zero, so points mirrored about p stay mirrored.
// At 3/4 about 0, x = 10 gives (30 + 2) / 4 = 8 and x = -10 gives -8.
int32_t ws_squeeze_about(int32_t x, int32_t p)
{
    const int64_t d = int64_t(x - p) * ws_xnum;
    const int64_t half = ws_xden / 2;
    return p + int32_t((d >= 0 ? d + half : d - half) / ws_xden);
}

// The floor of 1 keeps thin elements from vanishing, and keeps 0 free for the sprite transforms to
// mean unchanged.
int32_t ws_squeeze_width(int32_t w) { return std::max(int32_t((int64_t(w) * ws_xnum + ws_xden / 2) / ws_xden), 1); }

// Maps a span of W about p onto W + 2m. With W = 320, m = 53 and p = 160, x = 0 lands on -53 and x
// = 320 on 373.
int32_t ws_stretch_about(int32_t x, int32_t p, int32_t W, int32_t m)
{
    if (W <= 0)
        return x;
    const int64_t d = int64_t(x - p) * (W + 2 * m);
    const int64_t half = W / 2;
    return p + int32_t((d >= 0 ? d + half : d - half) / W);
}

int ws_tagged_anchor(int32_t* anchor)
{
    if (ws_mode == 0 || ws_anchor_addr == 0 || !squeezing())
        return 0;
    return ws_tag_lookup(ws_packet_source(), anchor);
}

int32_t ws_hud_pivot(int32_t x, int32_t w)
{
    int c = 0, half = 0;
    int32_t V;
    // Inside a local viewport the thirds are measured from its own start c over its own width, so
    // each view keeps its HUD at its own edges.
    if (ws_local_viewport_layout(&c, &half, nullptr, nullptr)) {
        V = half;
    } else {
        c = 0;
        V = display_w_or_320();
    }
    // Six times the element's centre, which compares it with V/3 and 2V/3 without division. For V
    // = 320, x = 16 and w = 32 give 192, below 640, so the left edge is the pivot; x = 144 gives
    // 960 and the centre.
    const int64_t s = 6 * int64_t(x - c) + 3 * int64_t(w);
    if (s < 2 * V)
        return c;
    if (s > 4 * V)
        return c + V;
    return c + V / 2;
}

int32_t ws_nw_hud_shift(int32_t x, int32_t w)
{
    if (ws_mode != 2 || !ws_native_wide_active())
        return 0;
    const int32_t m = ws_nw_offset();
    if (m <= 0)
        return 0;
    const uint32_t source = ws_packet_source() & kWsSiteMask;
    // The range is half-open, and lo >= hi turns it off. It only admits a packet when the corner
    // switch is off; the direction still comes from the thirds below.
    const bool in_left_range = ws_nw_left_hud_packet_lo < ws_nw_left_hud_packet_hi &&
                               source >= ws_nw_left_hud_packet_lo && source < ws_nw_left_hud_packet_hi;
    if (!in_left_range && !ws_nw_hud_corners)
        return 0;
    // Tagged packets stay where they are unless ws_nw_hud_tag_rects lets them move too.
    if (ws_anchor_addr != 0 && !ws_nw_hud_tag_rects && ws_tag_lookup(ws_packet_source(), nullptr))
        return 0;
    const int64_t W = ws_disp_w();
    const int64_t s = 6 * int64_t(x) + 3 * int64_t(w) - 6 * int64_t(ws_viewport_base());
    if (s < 2 * W)
        return -m;
    if (s > 4 * W)
        return m;
    return 0;
}

// The whole span gets one shift, since deciding per vertex could tear a primitive that crosses a
// third. n must be at least 1, because the minimum of an empty range cannot be read.
void ws_nw_hud_shift_vertices(int32_t* xs, int n)
{
    if (ws_mode != 2)
        return;
    const int32_t lo = *std::min_element(xs, xs + n), hi = *std::max_element(xs, xs + n);
    const int32_t shift = ws_nw_hud_shift(lo, hi - lo);
    for (int i = 0; i < n; ++i)
        xs[i] += shift;
}

int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h)
{
    if (!ws_auto_ui_squash)
        return 0;
    // The arguments are written only after an entry is found, so a return of 0 leaves them
    // untouched and the caller can try its next rule.
    const WsUiPrepassEntry* e = auto_ui_entry(*x, y, *w, h);
    if (!e)
        return 0;
    *x = ws_squeeze_about(*x, e->pivot);
    *w = ws_squeeze_width(*w);
    ++ws_auto_ui_transform_count;
    return 1;
}

void ws_auto_ui_transform_quad(int32_t xs[4], const int32_t ys[4])
{
    if (!ws_auto_ui_squash || !ws_axis_aligned_quad(xs, ys))
        return;
    const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    const WsUiPrepassEntry* e = auto_ui_entry(x0, y0, x1 - x0, y1 - y0);
    if (!e)
        return;
    // All corners use the pivot of the whole quad and keep their order, so a mirrored quad stays
    // mirrored.
    for (int i = 0; i < 4; ++i)
        xs[i] = ws_squeeze_about(xs[i], e->pivot);
    ++ws_auto_ui_transform_count;
}

int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t w)
{
    if (!squeezing())
        return 0;
    int32_t anchor = 0;
    if (ws_tagged_anchor(&anchor)) {
        *x = ws_squeeze_about(*x, anchor);
        return ws_squeeze_width(w);
    }
    // A fixed-size sprite is square, so w also serves as its height.
    int32_t ui_w = w;
    if (ws_auto_ui_transform_rect(x, y, &ui_w, w))
        return ui_w;
    if (!ws_hud_sprt)
        return 0;
    const int32_t b = ws_viewport_base(), W = ws_disp_w();
    // Without tag or entry the thirds of the display choose the pivot, and a centre exactly on a
    // limit goes to the middle. With b = 0, W = 320 and scale 3/4, a 16-pixel sprite at x = 300
    // gives 1848 > 1280, pivots on 320 and becomes x = 305, width 12.
    const int64_t s = 6 * int64_t(*x - b) + 3 * int64_t(w);
    int32_t pivot = b;
    if (s > 4 * int64_t(W))
        pivot = b + W;
    else if (s >= 2 * int64_t(W))
        pivot = b + W / 2;
    *x = ws_squeeze_about(*x, pivot);
    return ws_squeeze_width(w);
}

int32_t ws_sprt_variable_transform(int32_t* x, int32_t y, int32_t w, int32_t h)
{
    // An empty rectangle must be left out here, since the minimum squeezed width would turn it
    // into a visible column.
    if (!squeezing() || w == 0)
        return 0;
    int32_t anchor = 0;
    if (ws_tagged_anchor(&anchor)) {
        *x = ws_squeeze_about(*x, anchor);
        return ws_squeeze_width(w);
    }
    int32_t ui_w = w;
    if (ws_auto_ui_transform_rect(x, y, &ui_w, h))
        return ui_w;
    if (!ws_hud_sprt)
        return 0;
    *x = ws_squeeze_about(*x, ws_hud_pivot(*x, w));
    return ws_squeeze_width(w);
}

void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h)
{
    if (ws_mode != 2 || !ws_native_wide_active())
        return;
    const int32_t base = ws_viewport_base(), W = ws_disp_w(), H = ws_display_h();
    // Only a box covering all four display edges is widened. With m = 53, 0..320 becomes -53..373.
    if (!(*x <= base && *x + *w >= base + W && y <= 0 && y + h >= H))
        return;
    const int32_t m = ws_nw_offset();
    *x -= m;
    *w += 2 * m;
}

void ws_nw_backdrop_stretch_quad(int32_t xs[4], const int32_t ys[4])
{
    if (!ws_nw_backdrop || ws_mode != 2 || !ws_native_wide_active())
        return;
    const int32_t m = ws_nw_offset();
    if (m <= 0)
        return;
    const int32_t b = ws_viewport_base(), W = ws_disp_w();
    const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    // Both sides must come within 24 pixels of the display edges, and the height rule keeps thin
    // full-width bars out.
    if (x0 > b + kBackdropEdgePixels || x1 < b + W - kBackdropEdgePixels || y1 - y0 < kBackdropMinHeight)
        return;
    // Each vertex has to lie near a corner of the bounding box, which rules out slanted shapes.
    // All four are checked before any is moved, so a quad is stretched whole or not at all.
    for (int i = 0; i < 4; ++i) {
        const bool near_side = xs[i] - x0 <= kBackdropEdgePixels || x1 - xs[i] <= kBackdropEdgePixels;
        const bool near_edge = ys[i] - y0 <= kBackdropEdgePixels || y1 - ys[i] <= kBackdropEdgePixels;
        if (!near_side || !near_edge)
            return;
    }
    for (int i = 0; i < 4; ++i)
        xs[i] = ws_stretch_about(xs[i], b + W / 2, W, m);
}

void ws_fill_wide_clear(uint32_t x, uint32_t y, uint32_t rows, uint16_t colour)
{
    if (ws_mode != 2 || !ws_native_wide_active())
        return;
    int target = -1;
    // The fill's x must equal a known frame buffer base or the local viewport's target. A fill
    // starting elsewhere, even inside a buffer, leaves the wide target alone.
    const bool fb = std::find(ws_fb_base, ws_fb_base + ws_fb_n, x) != ws_fb_base + ws_fb_n;
    if (fb || (ws_local_viewport_draw_target(&target) && uint32_t(target) == x))
        gr_wide_clear(int(x), int(y), int(rows), colour);
}

void ws_display_off_reveal()
{
    if (ws_mode == 2 && ws_clear_reveal)
        ws_clear_known_fb_margins();
}

void ws_clear_known_fb_margins()
{
    for (int i = 0; i < ws_fb_n; ++i)
        gr_wide_clear_margins(int(ws_fb_base[i]), 0, kFbClearRows, 0, kBothMargins);
}
