// GP0 polygons 20-3F: triangles, and quads drawn as two triangles or, where the shape allows, as
// one rectangle. Each triangle is offered sub-pixel vertex positions and perspective weights first.
#include <algorithm>
#include <cstdlib>

#include "runtime/gpu/gp0_polygons.h"

#include "runtime/core/memory_map.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/software/sw_state.h"
#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/pgxp.h"

namespace {

inline constexpr uint32_t kShadedBit = 0x10;
inline constexpr uint32_t kColourMask = 0xFFFFFF;
inline constexpr uint32_t kPageAttributeMask = 0x1FF;
inline constexpr int kDefaultDisplayHeight = 240;
inline constexpr int kFixedShift = 16;

// Triangles of a quad: A = (p0, p1, p2), then B = (p2, p1, p3).
constexpr int kTriA[3] = {0, 1, 2};
constexpr int kTriB[3] = {2, 1, 3};

// Read for each textured triangle; changed through gpu_texture_correction_set.
int s_texture_correction_enabled = 0;

// A polygon packet decoded into its working coordinates.
struct Polygon {
    uint32_t opcode;
    int index[4];  // gp0_cmd_buf index of each vertex word
    int32_t x[4];
    int32_t y[4];
    int u[4];
    int v[4];
    uint32_t c[4];  // 24-bit colours
    uint32_t clut_x, clut_y, page;
    bool textured, shaded;
};

// Reads the packet without changing any GPU state. Entries beyond the vertex count stay zero, so a
// triangle's fourth vertex must not be used.
Polygon decode(uint32_t opcode, int vertices)
{
    const uint32_t* cmd = g_gpu.gp0_cmd_buf;
    Polygon p{};
    p.opcode = opcode;
    p.textured = (opcode & kTexturedBit) != 0;
    p.shaded = (opcode & kShadedBit) != 0;
    // Words per vertex: the position, plus one for texture and one for shading. A shaded textured
    // quad has 3, so its vertex words sit at 1, 4, 7 and 10.
    const int stride = 1 + (p.textured ? 1 : 0) + (p.shaded ? 1 : 0);
    for (int i = 0; i < vertices; ++i) {
        const int at = 1 + i * stride;
        p.index[i] = at;
        p.x[i] = gpu_vertex_x(cmd[at]);
        p.y[i] = gpu_vertex_y(cmd[at]);
        // In a shaded packet the colour comes just before its vertex, so the first one is the
        // command word itself and the mask removes its opcode byte. A flat polygon repeats the
        // command colour for each vertex.
        p.c[i] = (p.shaded ? cmd[at - 1] : cmd[0]) & kColourMask;
        if (p.textured) {
            p.u[i] = int(cmd[at + 1] & 0xFF);
            p.v[i] = int((cmd[at + 1] >> 8) & 0xFF);
        }
    }
    if (p.textured) {
        // The palette position rides in the first vertex's texture word and the page attribute in
        // the second's.
        const uint32_t clut = cmd[p.index[0] + 1] >> 16;
        p.clut_x = (clut & 0x3F) * kClutXUnit;
        p.clut_y = (clut >> 6) & kVramYMask;
        p.page = (cmd[p.index[1] + 1] >> 16) & kPageAttributeMask;
    }
    return p;
}

// A textured polygon's page attribute (t1) becomes the current page before any rejection.
void apply_page_state(const Polygon& p)
{
    // The polygon itself draws with p.page. This copy of the same bits is for later commands: a
    // textured rectangle takes its page from here, even when the polygon that set it was dropped.
    const uint32_t t1 = g_gpu.gp0_cmd_buf[p.index[1] + 1];
    g_gpu.texpage_x = (t1 >> 16) & 0xF;
    g_gpu.texpage_y = (t1 >> 20) & 1;
    g_gpu.semi_transparency = (t1 >> 21) & 3;
    g_gpu.texpage_colors = (t1 >> 23) & 3;
}

// Decodes the current polygon packet and notes it; a textured one then applies its page.
Polygon begin_polygon(uint32_t opcode, int vertices)
{
    Polygon p = decode(opcode, vertices);
    g_gpu_ws_hooks.note_primitive(opcode, p.x, p.y, vertices);
    if (p.textured)
        apply_page_state(p);
    return p;
}

// Measures one triangle, so a quad can lose one half and keep the other. A span equal to the limit
// still fits.
bool span_fits(const Polygon& p, const int tri[3])
{
    int32_t min_x = p.x[tri[0]], max_x = min_x, min_y = p.y[tri[0]], max_y = min_y;
    for (int i = 1; i < 3; ++i) {
        min_x = std::min(min_x, p.x[tri[i]]);
        max_x = std::max(max_x, p.x[tri[i]]);
        min_y = std::min(min_y, p.y[tri[i]]);
        max_y = std::max(max_y, p.y[tri[i]]);
    }
    return max_x - min_x <= kMaxSpanX && max_y - min_y <= kMaxSpanY;
}

void add_draw_offset(Polygon& p, int vertices)
{
    for (int i = 0; i < vertices; ++i) {
        p.x[i] += g_gpu.draw_offset_x;
        p.y[i] += g_gpu.draw_offset_y;
    }
}

struct Box {
    int32_t min_x, max_x, min_y, max_y;
};

Box quad_box(const Polygon& p)
{
    return {*std::min_element(p.x, p.x + 4), *std::max_element(p.x, p.x + 4), *std::min_element(p.y, p.y + 4),
            *std::max_element(p.y, p.y + 4)};
}

// Uses the box of all four corners, even when just one of the two triangles is going to be drawn.
bool quad_outside(const Polygon& p)
{
    const Box b = quad_box(p);
    return gpu_bbox_outside_draw_area(b.min_x, b.max_x, b.min_y, b.max_y);
}

int raw_bit() { return (g_gpu.gp0_cmd_buf[0] & kRawTextureBit) ? 1 : 0; }

void set_color_modulation()
{
    const uint32_t c = g_gpu.gp0_cmd_buf[0];
    gr_set_color_modulation(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), raw_bit());
}

// Backend state of a polygon: textured ones (not shaded textured) set their colour modulation.
void set_polygon_state(const Polygon& p)
{
    // A shaded textured polygon passes its vertex colours and the raw bit in the draw call itself.
    if (p.textured && !p.shaded)
        set_color_modulation();
    gp0_set_semi_transparency();
}

// Offers the backend the precise positions of the triangle's vertices; the fractional correction
// rides on the final integer position, so the draw offset stays in effect.
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t xs[3], const int32_t ys[3])
{
    // Clears the weights of the previous triangle. prepare_texture_triangle sets new ones and must
    // therefore run after this function.
    gr_set_perspective_triangle(0, 0, 0, 0);
    if (!gte_geometry_correction_enabled()) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const int idx[3] = {i0, i1, i2};
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    int32_t px[3], py[3];
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const uint32_t word = g_gpu.gp0_cmd_buf[idx[i]];
        const int raw_x = gpu_vertex_x(word), raw_y = gpu_vertex_y(word);
        // The address the vertex word was read from, four bytes per packet word. An unknown source
        // is passed on as it is, since adding an offset would turn it into an ordinary-looking
        // address.
        const uint32_t address = source == kUnknownSource ? kUnknownSource : source + 4u * uint32_t(idx[i]);
        int32_t fx = 0, fy = 0;
        uint16_t fz = 0;
        if (pgxp_get_precise_vertex(address, word, raw_x, raw_y, &fx, &fy, &fz))
            any = true;
        // Adds how far the vertex was moved from its raw position, in 16.16, to the precise value.
        // With raw x 100, final x 420 and fx at 100.5, the result is 320 + 100.5 = 420.5. The
        // shift is done unsigned because the difference can be negative.
        px[i] = int32_t(uint32_t(xs[i] - raw_x) << kFixedShift) + fx;
        py[i] = int32_t(uint32_t(ys[i] - raw_y) << kFixedShift) + fy;
    }
    // One vertex with a precise position is enough to use the set. Otherwise the backend is told
    // to switch it off, so it does not keep the last triangle's positions.
    if (any)
        gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
    else
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

// Perspective weights from the depths the precision shadow recorded for the vertex words.
void prepare_texture_triangle(int i0, int i1, int i2)
{
    // Cleared first, so that each early return below leaves perspective off for this triangle.
    gr_set_perspective_triangle(0, 0, 0, 0);
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    if (!s_texture_correction_enabled || source == kUnknownSource)
        return;
    const int idx[3] = {i0, i1, i2};
    float w[3];
    for (int i = 0; i < 3; ++i) {
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        const uint32_t address = (source + 4u * uint32_t(idx[i])) & kPsxRamWordOffsetMask;
        // All three vertices need a recorded depth, or the triangle gets no weights. A depth of 0
        // also ends it, since the weight is 1 / z.
        if (!gte_precision_load_word(address, g_gpu.gp0_cmd_buf[idx[i]], &x, &y, &z) || z == 0)
            return;
        w[i] = 1.0f / float(z);
    }
    const float m = std::max({w[0], w[1], w[2]});
    if (m <= 0.0f)
        return;
    // Scaled so that the largest weight is 1: depths 100, 200 and 400 give 1, 0.5 and 0.25.
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
}

// Takes vertices that are already in their final position. The precise data has to reach the
// backend before the draw call it belongs to.
void draw_triangle(const Polygon& p, const int tri[3])
{
    const int a = tri[0], b = tri[1], c = tri[2];
    const int32_t xs[3] = {p.x[a], p.x[b], p.x[c]};
    const int32_t ys[3] = {p.y[a], p.y[b], p.y[c]};
    prepare_precise_triangle(p.index[a], p.index[b], p.index[c], xs, ys);
    if (p.textured)
        prepare_texture_triangle(p.index[a], p.index[b], p.index[c]);
    // The combined case is tested first, because the two simpler tests would match it as well.
    if (p.textured && p.shaded)
        gr_draw_shaded_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], p.c[a], xs[1], ys[1], p.u[b], p.v[b], p.c[b],
                                         xs[2], ys[2], p.u[c], p.v[c], p.c[c], p.clut_x, p.clut_y, p.page,
                                         raw_bit());
    else if (p.textured)
        gr_draw_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], xs[1], ys[1], p.u[b], p.v[b], xs[2], ys[2], p.u[c],
                                  p.v[c], p.clut_x, p.clut_y, p.page);
    else if (p.shaded)
        gr_draw_gouraud_triangle(xs[0], ys[0], gpu_color15(p.c[a]), xs[1], ys[1], gpu_color15(p.c[b]), xs[2], ys[2],
                                 gpu_color15(p.c[c]));
    else
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], gpu_color15(p.c[0]));
}

void draw_quad_triangles(const Polygon& p, bool draw_a, bool draw_b)
{
    if (draw_a)
        draw_triangle(p, kTriA);
    if (draw_b)
        draw_triangle(p, kTriB);
}

// Moves a quad to its screen position (HUD shift, then draw offset); false when it then lies
// wholly outside the drawing area.
bool place_quad(Polygon& p)
{
    g_gpu_ws_hooks.hud_shift_vertices(p.x, 4);
    add_draw_offset(p, 4);
    return !quad_outside(p);
}

// A mono quad whose raw corners cover the whole display from the top-left becomes one rectangle.
bool covers_display(const Polygon& p)
{
    // Expects the corners in the order top left, top right, bottom left, bottom right. A rectangle
    // listed in another order is not recognised here.
    if (!(p.x[0] == p.x[2] && p.x[1] == p.x[3] && p.y[0] == p.y[1] && p.y[2] == p.y[3]))
        return false;
    if (!(p.x[0] <= 0 && p.x[1] > p.x[0] && p.y[0] <= 0 && p.y[2] > p.y[0]))
        return false;
    GPUDisplayInfo d;
    int height = gpu_get_display_info(&d);
    // A display height of 0 is replaced by 240 lines.
    if (height == 0)
        height = kDefaultDisplayHeight;
    // On a 320 x 240 display a quad from (0, 0) to (320, 240) passes and one that ends at x = 319
    // does not.
    return p.x[1] >= g_gpu_ws_hooks.display_width() && p.y[2] >= height;
}

}  // namespace

int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4])
{
    const int32_t min_x = *std::min_element(xs, xs + 4), max_x = *std::max_element(xs, xs + 4);
    const int32_t min_y = *std::min_element(ys, ys + 4), max_y = *std::max_element(ys, ys + 4);
    unsigned corners = 0;
    for (int i = 0; i < 4; ++i) {
        if ((xs[i] != min_x && xs[i] != max_x) || (ys[i] != min_y && ys[i] != max_y))
            return 0;
        // Each vertex sets the bit of the corner it sits on: +1 for the right side, +2 for the
        // bottom, so the top right sets bit 1. All four bits mean four distinct corners, in any
        // order. A repeated corner or a box without width or height leaves a bit unset and gives
        // 0.
        corners |= 1u << ((xs[i] == max_x ? 1 : 0) | (ys[i] == max_y ? 2 : 0));
    }
    return corners == 0xF ? 1 : 0;
}

// Coordinates must already include the draw offset. All edges are inclusive, so a box that just
// touches the area is kept. The horizontal limits come from the widescreen hook and the vertical
// ones from the GPU state.
bool gpu_bbox_outside_draw_area(int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y)
{
    int32_t left, right;
    g_gpu_ws_hooks.draw_area_x_bounds(&left, &right);
    return max_x < left || min_x > right || max_y < int32_t(g_gpu.draw_area_top) ||
           min_y > int32_t(g_gpu.draw_area_bottom);
}

bool draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3])
{
    return gpu_bbox_outside_draw_area(std::min({xs[0], xs[1], xs[2]}), std::max({xs[0], xs[1], xs[2]}),
                                      std::min({ys[0], ys[1], ys[2]}), std::max({ys[0], ys[1], ys[2]}));
}

// The span is checked on the packet's coordinates and the area on the final ones. Backend state is
// set after both tests, so a dropped triangle leaves it alone.
void gp0_exec_triangle(uint32_t opcode)
{
    Polygon p = begin_polygon(opcode, 3);
    if (!span_fits(p, kTriA))
        return;
    g_gpu_ws_hooks.hud_shift_vertices(p.x, 3);
    add_draw_offset(p, 3);
    if (draw_area_out_bbox(p.x, p.y))
        return;
    set_polygon_state(p);
    draw_triangle(p, kTriA);
}

void gp0_exec_mono_quad()
{
    Polygon p = begin_polygon(g_gpu.gp0_cmd_buf[0] >> 24, 4);
    // Decided before the hooks and the offset move any vertex. The two flags are kept and still
    // choose the halves at the end.
    const bool draw_a = span_fits(p, kTriA), draw_b = span_fits(p, kTriB);
    if (!draw_a && !draw_b)
        return;
    if (covers_display(p)) {
        int32_t x = p.x[0], w = p.x[1] - p.x[0];
        const int32_t h = p.y[2] - p.y[0];
        g_gpu_ws_hooks.expand_fullscreen_rect(&x, p.y[0], &w, h);
        gp0_set_semi_transparency();
        // The offset is added here because this path returns before place_quad, which also means
        // that it gets no HUD shift.
        gr_draw_flat_rect(x + g_gpu.draw_offset_x, p.y[0] + g_gpu.draw_offset_y, w, h, gpu_color15(p.c[0]));
        return;
    }
    g_gpu_ws_hooks.backdrop_stretch_quad(p.x, p.y);
    if (!place_quad(p))
        return;
    gp0_set_semi_transparency();
    const Box b = quad_box(p);
    // A semi-transparent quad that forms an upright box goes out as one rectangle. Opaque or
    // slanted ones continue as triangles. The corners may come in any order, so the box supplies
    // the origin and size.
    if (gp0_semi_bit() && ws_axis_aligned_quad(p.x, p.y) && b.max_x > b.min_x && b.max_y > b.min_y) {
        gr_draw_flat_rect(b.min_x, b.min_y, b.max_x - b.min_x, b.max_y - b.min_y, gpu_color15(p.c[0]));
        return;
    }
    draw_quad_triangles(p, draw_a, draw_b);
}

void gp0_exec_textured_quad()
{
    Polygon p = begin_polygon(g_gpu.gp0_cmd_buf[0] >> 24, 4);
    const bool draw_a = span_fits(p, kTriA), draw_b = span_fits(p, kTriB);
    if (!draw_a && !draw_b)
        return;
    // The widescreen hooks see the vertices before the draw offset, so they have to run ahead of
    // place_quad.
    g_gpu_ws_hooks.squeeze_tagged_quad(p.x);
    g_gpu_ws_hooks.auto_ui_transform_quad(p.x, p.y);
    g_gpu_ws_hooks.backdrop_stretch_quad(p.x, p.y);
    if (!place_quad(p))
        return;
    set_polygon_state(p);

    // A screen rectangle whose texture coordinates are aligned the same way is a sprite.
    const int32_t w = std::abs(p.x[1] - p.x[0]), h = std::abs(p.y[2] - p.y[0]);
    // Opposite corners must agree in both position and texture, and neither side may be empty.
    // Mirrored sprites pass too, as the direction is sorted out below.
    const bool sprite = p.y[0] == p.y[1] && p.y[2] == p.y[3] && p.x[0] == p.x[2] && p.x[1] == p.x[3] &&
                        p.u[0] == p.u[2] && p.u[1] == p.u[3] && p.v[0] == p.v[1] && p.v[2] == p.v[3] && w != 0 &&
                        h != 0;
    if (!sprite) {
        draw_quad_triangles(p, draw_a, draw_b);
        return;
    }
    // Sorts the corners so that drawing starts at the top left, and the texture ends follow their
    // corners. With x from 50 to 40 and u from 0 to 10, the left edge is 40 and u runs from 10
    // down to 0.
    const bool left_first = p.x[0] < p.x[1], top_first = p.y[0] < p.y[2];
    const int u_start = left_first ? p.u[0] : p.u[1], u_end = left_first ? p.u[1] : p.u[0];
    const int v_start = top_first ? p.v[0] : p.v[2], v_end = top_first ? p.v[2] : p.v[0];
    const int32_t x = std::min(p.x[0], p.x[1]), y = std::min(p.y[0], p.y[2]);
    // One texel per pixel, running forward on both axes, takes the plain call. A 16-pixel sprite
    // with u from 0 to 16 fits, while 0 to 15 or a mirrored span goes to the scaled call.
    if (u_end - u_start == w && v_end - v_start == h)
        gr_draw_textured_rect(x, y, w, h, u_start, v_start, p.clut_x, p.clut_y, p.page);
    else
        gr_draw_textured_rect_scaled(x, y, w, h, u_start, v_start, u_end, v_end, p.clut_x, p.clut_y, p.page);
}

void gp0_exec_shaded_quad()
{
    Polygon p = begin_polygon(g_gpu.gp0_cmd_buf[0] >> 24, 4);
    const bool draw_a = span_fits(p, kTriA), draw_b = span_fits(p, kTriB);
    if (!draw_a && !draw_b)
        return;
    g_gpu_ws_hooks.backdrop_stretch_quad(p.x, p.y);
    if (!place_quad(p))
        return;
    // Notes the quad in its final position with its 24-bit colours. Quads rejected above are not
    // noted.
    gpu_shaded_quad_capture_note(p.x, p.y, p.c);
    gp0_set_semi_transparency();
    draw_quad_triangles(p, draw_a, draw_b);
}

// Has no sprite shortcut: the halves that fit are drawn as triangles, each with its vertex
// colours.
void gp0_exec_shaded_textured_quad()
{
    Polygon p = begin_polygon(g_gpu.gp0_cmd_buf[0] >> 24, 4);
    const bool draw_a = span_fits(p, kTriA), draw_b = span_fits(p, kTriB);
    if (!draw_a && !draw_b)
        return;
    g_gpu_ws_hooks.auto_ui_transform_quad(p.x, p.y);
    if (!place_quad(p))
        return;
    gp0_set_semi_transparency();
    draw_quad_triangles(p, draw_a, draw_b);
}

void gpu_texture_correction_set(int on)
{
    s_texture_correction_enabled = on ? 1 : 0;
    // The depths for texture correction come from the precision tracking, so turning this on
    // enables it as well. Turning it off leaves the tracking running if geometry correction still
    // uses it.
    pgxp_set_enabled(on ? 1 : gte_geometry_correction_enabled());
}

int gpu_texture_correction_enabled() { return s_texture_correction_enabled; }

// Reads the software renderer's counter; nothing is counted in the functions above.
uint64_t gpu_texture_correction_hits() { return sw_perspective_triangle_count(); }
