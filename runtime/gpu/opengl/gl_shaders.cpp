// The renderer's shader programs (GLSL 330). Positions arrive in VRAM pixels; the scaled targets
// hold each 5-bit channel c as the byte c << 3 and the mask bit as alpha.
#include "runtime/gpu/opengl/gl_internal.h"

#include <array>
#include <cstddef>

namespace glr {

// The start of both rasterising fragment programs: exact arithmetic where the driver offers it, and
// the console rasteriser's edge walk (the first column at or right of an edge at row y) over the
// triangle's three vertices in target pixels, top first, as the geometry stage hands them on.
constexpr char kRasterFsStart[] = R"(#version 330
#extension GL_ARB_gpu_shader5 : enable
#ifdef GL_ARB_gpu_shader5
#define EXACT precise
#else
#define EXACT
#endif
flat in ivec2 g_p0;
flat in ivec2 g_p1;
flat in ivec2 g_p2;
int ceil_div(int n, int d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }
int edge_x(ivec2 a, ivec2 b, int y) {
    int dy = b.y - a.y;
    return dy <= 0 ? a.x : a.x + ceil_div((b.x - a.x) * (y - a.y), dy);
}

// The fragment's row of the walk: above the middle vertex the span runs from the long edge (top to
// bottom vertex) to the upper short edge, below it to the lower one; how far down each of the two
// edges the row lies, and the span's end columns.
struct Row {
    ivec2 px;
    bool upper;     // the short edge is the upper one (top to middle vertex)
    float t_long;   // along the long edge
    float t_short;  // along the short edge
    bool long_left; // the long edge is the span's left end
    int left, right;
};

Row walk_row() {
    Row r;
    r.px = ivec2(gl_FragCoord.xy);
    int y = r.px.y;
    r.upper = y < g_p1.y;
    ivec2 p_from = r.upper ? g_p0 : g_p1;
    ivec2 p_to = r.upper ? g_p1 : g_p2;
    EXACT float t_long = float(y - g_p0.y) / float(g_p2.y - g_p0.y);
    EXACT float t_short = float(y - p_from.y) / float(p_to.y - p_from.y);
    r.t_long = t_long;
    r.t_short = t_short;
    int xl = edge_x(g_p0, g_p2, y);
    int xs = edge_x(p_from, p_to, y);
    r.long_left = xl < xs;
    r.left = r.long_left ? xl : xs;
    r.right = r.long_left ? xs : xl;
    return r;
}
)";

// Program text parts joined when the renderer is compiled.
template <size_t... N>
constexpr std::array<char, (N + ...) - sizeof...(N) + 1> join_source(const char (&... parts)[N])
{
    // Each part's N counts its closing NUL, so the size takes one off for each part and adds one
    // back for a single terminator. Parts "ab" (3) and "cde" (4) give 7 - 2 + 1 = 6: five
    // characters and the NUL. The braces zero the whole array, and that is where the terminator
    // comes from, since the copying below stops one short of the last element. They also let the
    // function run at compile time under language rules that refuse uninitialised locals there.
    std::array<char, (N + ...) - sizeof...(N) + 1> text{};
    // The write position is shared by all the appends, which capture it by reference, so each part
    // starts where the one before it ended.
    size_t at = 0;
    // The length has to be passed beside the pointer: the array decays to a pointer in the call
    // and its size would be lost.
    const auto append = [&](const char* part, size_t n) {
        // Stops before the part's own NUL. A NUL copied into the middle would end the program text
        // there for a reader that takes it as a C string, and the later parts would be cut off. An
        // empty part has n = 1 and adds nothing.
        for (size_t i = 0; i + 1 < n; ++i)
            text[at++] = part[i];
    };
    (append(parts, N), ...);
    // The comma fold runs the appends left to right, so the text keeps the order of the arguments,
    // which GLSL needs: the #version line must come first and helpers must stand before their use.
    // By now the write position is the last element, still zero. The array is returned by value,
    // so a caller that wants a lasting pointer into it has to store it first.
    return text;
}

// A full-screen triangle from gl_VertexID; v_uv runs over "u_uv_rect" (xy at the top-left corner
// of the viewport, zw at the bottom-right).
const char* const kFullscreenVs = R"(#version 330
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// Mode 1 snaps to texel centres and blends only in a narrow band at texel edges. At scale 4 the
// band is 0.375: offsets from the centre up to 0.375 sample the centre exactly, and 0.5 lands on
// the edge, an even mix. At scale 1 it is plain bilinear, and the max with 1 keeps the band from
// going negative. Mode 2 folds its two middle taps into one placed at w2 / w12; halfway between
// texels the weights are -0.0625, 1.125 and -0.0625, which sum to 1. Both modes need linear
// filtering on u_tex. The clamp sorts the corners because u_uv_rect may be flipped.
const char* const kPresentFs = R"(#version 330
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;
in vec2 v_uv;
out vec4 frag;

vec4 sharp_bilinear(vec2 uv) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 t = uv * u_tex_size;
    vec2 tf = floor(t);
    vec2 d = (t - tf) - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 f = (d - clamp(d, -band, band)) * scale + 0.5;
    vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw);
    vec2 hi = max(u_uv_rect.xy, u_uv_rect.zw);
    return texture(u_tex, clamp((tf + f) / u_tex_size, lo, hi));
}

// Catmull-Rom from nine bilinear taps.
vec4 bicubic(vec2 uv) {
    vec2 p = uv * u_tex_size;
    vec2 t1 = floor(p - 0.5) + 0.5;
    vec2 f = p - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 c0 = (t1 - 1.0) / u_tex_size;
    vec2 c1 = (t1 + w2 / w12) / u_tex_size;
    vec2 c2 = (t1 + 2.0) / u_tex_size;
    vec4 s = vec4(0.0);
    s += texture(u_tex, vec2(c0.x, c0.y)) * w0.x * w0.y;
    s += texture(u_tex, vec2(c1.x, c0.y)) * w12.x * w0.y;
    s += texture(u_tex, vec2(c2.x, c0.y)) * w3.x * w0.y;
    s += texture(u_tex, vec2(c0.x, c1.y)) * w0.x * w12.y;
    s += texture(u_tex, vec2(c1.x, c1.y)) * w12.x * w12.y;
    s += texture(u_tex, vec2(c2.x, c1.y)) * w3.x * w12.y;
    s += texture(u_tex, vec2(c0.x, c2.y)) * w0.x * w3.y;
    s += texture(u_tex, vec2(c1.x, c2.y)) * w12.x * w3.y;
    s += texture(u_tex, vec2(c2.x, c2.y)) * w3.x * w3.y;
    return s;
}

void main() {
    vec4 c;
    if (u_sharp == 1)
        c = sharp_bilinear(v_uv);
    else if (u_sharp == 2)
        c = bicubic(v_uv);
    else
        c = texture(u_tex, v_uv);
    frag = vec4(c.rgb, 1.0);
}
)";

// Takes one sample and leaves the filtering to the texture's own sampler state. Alpha is forced to
// 1 because in the scaled targets it holds the mask bit, which must not reach the copy as
// transparency. v_uv comes from the vertex stage, as kFullscreenVs writes it, so u_uv_rect chooses
// the part that is copied.
const char* const kCopyFs = R"(#version 330
uniform sampler2D u_tex;
in vec2 v_uv;
out vec4 frag;
void main() { frag = vec4(texture(u_tex, v_uv).rgb, 1.0); }
)";

const char* const kInterpFs = R"(#version 330
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
in vec2 v_uv;
out vec4 frag;
void main() {
    vec4 a = texture(u_prev, v_uv);
    vec4 b = texture(u_curr, v_uv);
    float alpha = u_alpha;
    if (u_blend_mode == 1) {
        vec3 d = abs(a.rgb - b.rgb);
        float change = max(d.r, max(d.g, d.b));
        float safe = 1.0 - smoothstep(0.08, 0.20, change);
        alpha = mix(step(0.5, u_alpha), u_alpha, safe);
    }
    frag = vec4(mix(a.rgb, b.rgb, alpha), 1.0);
}
)";

// The VRAM-position transform with the native-wide shift and stretch, shared by the flat and
// textured vertex stages.
#define GLR_WIDE_TRANSFORM                                                                          \
    "uniform float u_shift;\n"                                                                     \
    "uniform float u_xoff;\n"                                                                      \
    "uniform float u_xhalf;\n"                                                                     \
    "uniform float u_xscale;\n"                                                                    \
    "uniform float u_xcenter;\n"                                                                   \
    "vec2 vram_to_ndc(vec2 pos) {\n"                                                               \
    "    float xb = pos.x;\n"                                                                      \
    "    if (u_xscale < 0.0) {\n"                                                                  \
    "        float s = -u_xscale;\n"                                                               \
    "        float h = u_xhalf / s;\n"                                                             \
    "        float l = u_xcenter - h;\n"                                                           \
    "        float r = u_xcenter + h;\n"                                                           \
    "        if (xb < l) xb = l + (xb - l) * s;\n"                                                 \
    "        else if (xb > r) xb = r + (xb - r) * s;\n"                                            \
    "    } else {\n"                                                                               \
    "        xb = (xb - u_xcenter) * u_xscale + u_xcenter;\n"                                      \
    "    }\n"                                                                                      \
    "    return vec2((xb + u_shift + u_xoff) / u_xhalf - 1.0, (pos.y + u_shift) / 256.0 - 1.0);\n" \
    "}\n"

// The order of a triangle's vertices by row, top first (ties keep their order), as the console's
// rasteriser walks them: worked out once per triangle in the geometry stage rather than at every
// fragment.
#define GLR_SORT_BY_ROW                                                                             \
    "ivec3 sort_by_row(ivec2 p[3]) {\n"                                                             \
    "    int a = 0, b = 1, d = 2, t;\n"                                                            \
    "    if (p[b].y < p[a].y) { t = a; a = b; b = t; }\n"                                          \
    "    if (p[d].y < p[b].y) { t = b; b = d; d = t; }\n"                                          \
    "    if (p[b].y < p[a].y) { t = a; a = b; b = t; }\n"                                          \
    "    return ivec3(a, b, d);\n"                                                                 \
    "}\n"

// Lines: the interpolated colour as it comes.
const char* const kLineVs = "#version 330\n"
                            "layout(location = 0) in vec2 a_pos;\n"
                            "layout(location = 1) in vec4 a_col;\n"
                            "noperspective out vec4 v_col;\n" GLR_WIDE_TRANSFORM
                            "void main() {\n"
                            "    gl_Position = vec4(vram_to_ndc(a_pos), 0.0, 1.0);\n"
                            "    v_col = a_col;\n"
                            "}\n";

// Alpha passes through with the colour and becomes the mask bit of the target. Unlike the triangle
// programs, this one does not round to 5-bit steps, so a line's target bytes can lie between them;
// kPackFs drops the low three bits when it packs the pixel. A byte of 100 packs as 12, the channel
// value that a triangle would have stored as 96.
const char* const kLineFs = R"(#version 330
noperspective in vec4 v_col;
out vec4 frag;
void main() { frag = v_col; }
)";

// Flat and gouraud triangles. The geometry stage hands every fragment its triangle's three vertices
// in target pixels, top first, with their 5-bit colours, and the fragment stage steps the colour exactly as the
// console's rasteriser does in software: along the long and the short edge to the row's integer
// edge columns with truncation toward the start colour, then along the span.
const char* const kFlatVs = "#version 330\n"
                            "layout(location = 0) in vec2 a_pos;\n"
                            "layout(location = 1) in vec4 a_col;\n"
                            "uniform int u_scale;\n"
                            "out vec4 vs_col;\n"
                            "out vec2 vs_tpos;\n" GLR_WIDE_TRANSFORM
                            "void main() {\n"
                            "    vec2 ndc = vram_to_ndc(a_pos);\n"
                            "    gl_Position = vec4(ndc, 0.0, 1.0);\n"
                            "    vs_col = a_col;\n"
                            "    vs_tpos = (ndc + 1.0) * vec2(u_xhalf, 256.0) * float(u_scale) - u_shift * float(u_scale);\n"
                            "}\n";

// Only the walk data is sorted by row; the vertices are emitted in their incoming order, so
// winding and coverage stay as submitted. Rows 5, 2, 2 sort to the vertex order 1, 2, 0, the tie
// keeping its order. The flat outputs are the same for all three vertices but are set again inside
// the loop, because outputs are undefined after EmitVertex. Positions are rounded since the edge
// walk is integer arithmetic and vs_tpos has been through NDC and back. The fragment stage uses
// only the alpha of g_col, taken from the last vertex.
const char* const kFlatGs = "#version 330\n"
                            "layout(triangles) in;\n"
                            "layout(triangle_strip, max_vertices = 3) out;\n"
                            "in vec4 vs_col[];\n"
                            "in vec2 vs_tpos[];\n"
                            "flat out vec4 g_col;\n"
                            "flat out ivec2 g_p0;\n"
                            "flat out ivec2 g_p1;\n"
                            "flat out ivec2 g_p2;\n"
                            "flat out ivec3 g_c0;\n"
                            "flat out ivec3 g_c1;\n"
                            "flat out ivec3 g_c2;\n"
                            "ivec3 c5(vec4 c) { return ivec3(c.rgb * 255.0 + 0.5) >> 3; }\n" GLR_SORT_BY_ROW
                            "void main() {\n"
                            "    ivec2 p[3] = ivec2[3](ivec2(round(vs_tpos[0])), ivec2(round(vs_tpos[1])), ivec2(round(vs_tpos[2])));\n"
                            "    ivec3 o = sort_by_row(p);\n"
                            "    for (int i = 0; i < 3; ++i) {\n"
                            "        gl_Position = gl_in[i].gl_Position;\n"
                            "        g_col = vs_col[2];\n"
                            "        g_p0 = p[o.x];\n"
                            "        g_p1 = p[o.y];\n"
                            "        g_p2 = p[o.z];\n"
                            "        g_c0 = c5(vs_col[o.x]);\n"
                            "        g_c1 = c5(vs_col[o.y]);\n"
                            "        g_c2 = c5(vs_col[o.z]);\n"
                            "        EmitVertex();\n"
                            "    }\n"
                            "    EndPrimitive();\n"
                            "}\n";

// kRasterFsStart goes first because it holds the #version line and defines EXACT, Row and
// walk_row. The integer conversion in along() cuts toward zero, and so toward the start colour:
// from 10 to 5 at ratio 0.5 the step is -2.5, cut to -2, giving 8. A flooring conversion would
// give 7. On a row whose two edges meet in one column the division by width has no usable result,
// so the left colour is taken instead. The clamp covers pixels the graphics card fills just
// outside the integer span. A channel of 31 is written as the byte 248.
constexpr auto kFlatFsText = join_source(kRasterFsStart, R"(flat in vec4 g_col;
flat in ivec3 g_c0;
flat in ivec3 g_c1;
flat in ivec3 g_c2;
out vec4 frag;

ivec3 along(ivec3 from, ivec3 to, float ratio) { EXACT vec3 m = vec3(to - from) * ratio; return from + ivec3(m); }

void main() {
    Row r = walk_row();
    ivec3 cl = along(g_c0, g_c2, r.t_long);
    ivec3 cs = along(r.upper ? g_c0 : g_c1, r.upper ? g_c1 : g_c2, r.t_short);
    ivec3 c_left = r.long_left ? cl : cs;
    ivec3 c_right = r.long_left ? cs : cl;
    float width = float(r.right - r.left);
    float dx = float(r.px.x - r.left);
    EXACT vec3 step = vec3(c_right - c_left) * dx / width;
    ivec3 out5 = r.right > r.left ? clamp(c_left + ivec3(step), ivec3(0), ivec3(31)) : c_left;
    frag = vec4(vec3(out5 * 8) / 255.0, g_col.a);
}
)");
// Points into the array above, which must therefore keep static storage; a pointer into a
// temporary returned by join_source would dangle. The array and the pointer are both
// constant-initialised, so other static initialisers can already use them.
const char* const kFlatFs = kFlatFsText.data();

// The sign of a_q picks how a primitive is textured, passed on in vs_misc.w: positive is
// perspective (1), zero affine (0), negative a sprite (2), which skips the triangle walk and keeps
// to its texel limits. For perspective, position and w are both scaled by 1 / q: q = 0.5 gives w =
// 2, the divide restores the same screen point, and only smooth outputs change. That is why the
// coordinates go out twice, smooth and noperspective. vs_tpos takes the shift back out, so with no
// stretch or offset x = 100 at scale 2 is 200 whatever u_shift is.
const char* const kTexVs = "#version 330\n"
                           "layout(location = 0) in vec2 a_pos;\n"
                           "layout(location = 1) in vec2 a_uv;\n"
                           "layout(location = 2) in vec4 a_col;\n"
                           "layout(location = 3) in vec2 a_tpage;\n"
                           "layout(location = 4) in vec2 a_clut;\n"
                           "layout(location = 5) in float a_depth;\n"
                           "layout(location = 6) in float a_raw;\n"
                           "layout(location = 7) in vec4 a_limits;\n"
                           "layout(location = 8) in float a_semi;\n"
                           "layout(location = 9) in float a_q;\n"
                           "uniform int u_scale;\n"
                           "noperspective out vec2 vs_uv_a;\n"
                           "smooth out vec2 vs_uv_p;\n"
                           "noperspective out vec4 vs_col;\n"
                           "flat out ivec4 vs_page_clut;\n"
                           "flat out ivec4 vs_limits;\n"
                           "flat out ivec4 vs_misc;\n"
                           "out vec2 vs_tpos;\n"
                           "out float vs_q;\n" GLR_WIDE_TRANSFORM
                           "void main() {\n"
                           "    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;\n"
                           "    vec2 ndc = vram_to_ndc(a_pos);\n"
                           "    gl_Position = vec4(ndc * w, 0.0, w);\n"
                           "    vs_uv_a = a_uv;\n"
                           "    vs_uv_p = a_uv;\n"
                           "    vs_col = a_col;\n"
                           "    vs_page_clut = ivec4(a_tpage, a_clut);\n"
                           "    vs_limits = ivec4(a_limits);\n"
                           "    vs_misc = ivec4(int(a_depth), int(a_raw), int(a_semi), a_q > 0.0 ? 1 : (a_q < 0.0 ? 2 : 0));\n"
                           "    vs_tpos = (ndc + 1.0) * vec2(u_xhalf, 256.0) * float(u_scale) - u_shift * float(u_scale);\n"
                           "    vs_q = a_q;\n"
                           "}\n";

// Hands every fragment of a textured triangle its three vertices in target pixels, top first, with
// the attributes its walk steps: texture coordinates, perspective weight and red, then the
// coordinates times the weight, green and blue.
const char* const kTexGs = "#version 330\n"
                           "layout(triangles) in;\n"
                           "layout(triangle_strip, max_vertices = 3) out;\n"
                           "noperspective in vec2 vs_uv_a[];\n"
                           "smooth in vec2 vs_uv_p[];\n"
                           "noperspective in vec4 vs_col[];\n"
                           "flat in ivec4 vs_page_clut[];\n"
                           "flat in ivec4 vs_limits[];\n"
                           "flat in ivec4 vs_misc[];\n"
                           "in vec2 vs_tpos[];\n"
                           "in float vs_q[];\n"
                           "noperspective out vec2 v_uv_a;\n"
                           "smooth out vec2 v_uv_p;\n"
                           "noperspective out vec4 v_col;\n"
                           "flat out ivec4 v_page_clut;\n"
                           "flat out ivec4 v_limits;\n"
                           "flat out ivec4 v_misc;\n"
                           "flat out ivec2 g_p0;\n"
                           "flat out ivec2 g_p1;\n"
                           "flat out ivec2 g_p2;\n"
                           "flat out vec4 g_a0;\n"
                           "flat out vec4 g_a1;\n"
                           "flat out vec4 g_a2;\n"
                           "flat out vec4 g_b0;\n"
                           "flat out vec4 g_b1;\n"
                           "flat out vec4 g_b2;\n"
                           "vec3 c5(vec4 c) { return vec3(ivec3(c.rgb * 255.0 + 0.5) >> 3); }\n"
                           "vec4 walk_a(int i) { return vec4(vs_uv_a[i], vs_q[i], c5(vs_col[i]).r); }\n"
                           "vec4 walk_b(int i) {\n"
                           "    vec3 c = c5(vs_col[i]);\n"
                           "    return vec4(vs_uv_a[i].x * vs_q[i], vs_uv_a[i].y * vs_q[i], c.g, c.b);\n"
                           "}\n" GLR_SORT_BY_ROW
                           "void main() {\n"
                           "    ivec2 p[3] = ivec2[3](ivec2(round(vs_tpos[0])), ivec2(round(vs_tpos[1])), ivec2(round(vs_tpos[2])));\n"
                           "    ivec3 o = sort_by_row(p);\n"
                           "    for (int i = 0; i < 3; ++i) {\n"
                           "        gl_Position = gl_in[i].gl_Position;\n"
                           "        v_uv_a = vs_uv_a[i];\n"
                           "        v_uv_p = vs_uv_p[i];\n"
                           "        v_col = vs_col[i];\n"
                           "        v_page_clut = vs_page_clut[i];\n"
                           "        v_limits = vs_limits[i];\n"
                           "        v_misc = vs_misc[i];\n"
                           "        g_p0 = p[o.x];\n"
                           "        g_p1 = p[o.y];\n"
                           "        g_p2 = p[o.z];\n"
                           "        g_a0 = walk_a(o.x);\n"
                           "        g_a1 = walk_a(o.y);\n"
                           "        g_a2 = walk_a(o.z);\n"
                           "        g_b0 = walk_b(o.x);\n"
                           "        g_b1 = walk_b(o.y);\n"
                           "        g_b2 = walk_b(o.z);\n"
                           "        EmitVertex();\n"
                           "    }\n"
                           "    EndPrimitive();\n"
                           "}\n";

// Texels from the raw 16-bit VRAM: 4- and 8-bit pages through their palette, the texture window
// or the primitive's limits, the bilinear filter, the mask-bit passes, modulation in the 5-bit
// steps of the console (so a neutral colour leaves every texel unchanged) and the dual-source
// factor of the one-pass semi-transparent modes. A texel's bit 15 selects semi-transparency and is
// never written: the written mask bit is the mask-set flag, as in the software rasteriser, so the
// stencil always equals the targets' alpha.
constexpr char kTexFsBody[] = R"(uniform usampler2D u_vram;
uniform int u_semipass;
uniform int u_semimode;
uniform ivec4 u_twin;
uniform int u_maskset;
uniform int u_filter;
uniform float u_shift;
noperspective in vec2 v_uv_a;
smooth in vec2 v_uv_p;
noperspective in vec4 v_col;
flat in ivec4 v_page_clut;
flat in ivec4 v_limits;
flat in ivec4 v_misc;
flat in vec4 g_a0;
flat in vec4 g_a1;
flat in vec4 g_a2;
flat in vec4 g_b0;
flat in vec4 g_b1;
flat in vec4 g_b2;
out vec4 frag;
out vec4 blend_factor;

// Attributes of the triangle's walk, in the console rasteriser's single-precision steps.
struct Walk {
    vec4 left, delta;   // u, v, q, red at the row's left edge column, and their change to its right
    vec4 left2, delta2; // u*q, v*q, green, blue
    float f;            // how far the fragment lies along the span
};

void lerp(vec4 a, vec4 b, float t, out vec4 r) { EXACT vec4 d = b - a; EXACT vec4 m = d * t; r = a + m; }

Walk walk_triangle() {
    Row r = walk_row();
    vec4 al, as, bl, bs;
    lerp(g_a0, g_a2, r.t_long, al);
    lerp(r.upper ? g_a0 : g_a1, r.upper ? g_a1 : g_a2, r.t_short, as);
    lerp(g_b0, g_b2, r.t_long, bl);
    lerp(r.upper ? g_b0 : g_b1, r.upper ? g_b1 : g_b2, r.t_short, bs);
    Walk w;
    w.left = r.long_left ? al : as;
    w.left2 = r.long_left ? bl : bs;
    EXACT vec4 d1 = (r.long_left ? as : al) - w.left;
    EXACT vec4 d2 = (r.long_left ? bs : bl) - w.left2;
    w.delta = d1;
    w.delta2 = d2;
    EXACT float f = r.right > r.left ? float(r.px.x - r.left) / float(r.right - r.left) : 0.0;
    w.f = f;
    return w;
}

uint vram_at(int x, int y) { return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r; }

// limits: clamp to the primitive's texel limits when no texture window is set.
uint texel_at(int u, int v, bool limits) {
    u &= 255;
    v &= 255;
    if (u_twin.x != 0 || u_twin.y != 0) {
        u = (u & ~(u_twin.x * 8)) | ((u_twin.z & u_twin.x) * 8);
        v = (v & ~(u_twin.y * 8)) | ((u_twin.w & u_twin.y) * 8);
    } else if (limits) {
        u = clamp(u, v_limits.x, v_limits.z);
        v = clamp(v, v_limits.y, v_limits.w);
    }
    // Four 4-bit texels a halfword, two 8-bit ones, or one 15-bit texel: one fetch from the page
    // and, for a palette index, one from the palette (whatever the depth, as every branch is paid).
    int per_halfword = v_misc.x == 0 ? 2 : (v_misc.x == 1 ? 1 : 0);
    int bits = v_misc.x == 0 ? 4 : 8;
    uint hw = vram_at(v_page_clut.x + (u >> per_halfword), v_page_clut.y + v);
    if (v_misc.x >= 2)
        return hw;
    int index = int((hw >> uint((u & ((1 << per_halfword) - 1)) * bits)) & uint((1 << bits) - 1));
    return vram_at(v_page_clut.z + index, v_page_clut.w);
}

ivec3 channels(uint t) { return ivec3(int(t & 31u), int((t >> 5) & 31u), int((t >> 10) & 31u)); }

// Coordinates interpolated to a whole texel may come out a hair below it (kShaderUvBias of the
// primitives, which moves backward rectangles by it).
const float UV_BIAS = 1.0 / 256.0;

void main() {
    vec2 uv = (v_misc.w == 1 ? v_uv_p : v_uv_a) + UV_BIAS;
    ivec3 c5;
    ivec3 m5 = ivec3(v_col.rgb * 255.0 + 0.5) >> 3;
    bool mask;
    if (u_filter == 0) {
        // One texel: where the console's rasteriser steps a triangle's texture coordinates (and
        // colours), or at the interpolated coordinate of a sprite, inside its limits.
        bool walk = v_misc.w != 2;
        ivec2 at;
        if (walk) {
            Walk w = walk_triangle();
            EXACT vec4 s1 = w.left + w.delta * w.f;
            EXACT vec4 s2 = w.left2 + w.delta2 * w.f;
            vec2 tuv = s1.xy;
            EXACT vec2 persp = s2.xy / s1.z;
            if (v_misc.w == 1 && s1.z > 1e-12)
                tuv = persp;
            at = ivec2(int(tuv.x), int(tuv.y));
            m5 = clamp(ivec3(int(s1.w), int(s2.z), int(s2.w)), ivec3(0), ivec3(31));
        } else {
            at = ivec2(int(floor(uv.x)), int(floor(uv.y)));
        }
        uint t = texel_at(at.x, at.y, !walk);
        if (t == 0u)
            discard;
        c5 = channels(t);
        mask = (t & 0x8000u) != 0u;
    } else {
#ifdef GLR_BILINEAR
        uv += u_shift;
        int iu = int(floor(uv.x));
        int iv = int(floor(uv.y));
        float fx = uv.x - float(iu) - 0.5;
        float fy = uv.y - float(iv) - 0.5;
        int sx = fx < 0.0 ? -1 : 1;
        int sy = fy < 0.0 ? -1 : 1;
        fx = abs(fx);
        fy = abs(fy);
        uint t00 = texel_at(iu, iv, true);
        if (t00 == 0u)
            discard;
        uint t10 = texel_at(iu + sx, iv, true);
        uint t01 = texel_at(iu, iv + sy, true);
        uint t11 = texel_at(iu + sx, iv + sy, true);
        vec4 w = vec4((1.0 - fx) * (1.0 - fy), fx * (1.0 - fy), (1.0 - fx) * fy, fx * fy);
        w *= vec4(t00 != 0u, t10 != 0u, t01 != 0u, t11 != 0u);
        float total = w.x + w.y + w.z + w.w;
        vec3 rgb = (vec3(channels(t00)) * w.x + vec3(channels(t10)) * w.y + vec3(channels(t01)) * w.z +
                    vec3(channels(t11)) * w.w) / total;
        float m = (float((t00 >> 15) & 1u) * w.x + float((t10 >> 15) & 1u) * w.y +
                   float((t01 >> 15) & 1u) * w.z + float((t11 >> 15) & 1u) * w.w) / total;
        c5 = ivec3(rgb + 0.5);
        mask = m >= 0.5;
#else
        discard;
#endif
    }
    if (u_semipass == 1 && mask)
        discard;
    if (u_semipass == 2 && !mask)
        discard;
    if (v_misc.y == 0)
        c5 = min(ivec3(31), (c5 * m5) >> 4);
    vec3 colour = vec3(c5 * 8) / 255.0;
    float factor = 0.0;
    if (u_semimode == 4 && v_misc.z > 0 && mask) {
        if (v_misc.z == 1) {
            factor = 0.5;
            colour *= 0.5;
        } else if (v_misc.z == 2) {
            factor = 1.0;
        } else if (v_misc.z == 4) {
            factor = 1.0;
            colour *= 0.25;
        }
    }
    // A texel's bit 15 only selects semi-transparency; the written pixel's mask bit is the flag's.
    frag = vec4(colour, u_maskset != 0 ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, factor);
}
)";
// A software rasteriser runs every branch of a fragment program for every fragment, so batches
// without the filter use a program without its four-texel path.
constexpr char kBilinear[] = "#define GLR_BILINEAR\n";
// The define must come after the #version line in kRasterFsStart and before the body that tests
// it. In the filtered path the neighbours lie on the side of the texel centre where the sample
// falls: at the centre the first texel has weight 1, and at a texel corner all four have 0.25.
// Texels of value 0 get no weight and the rest are divided by the remaining total, so transparent
// texels do not darken edges. That total cannot be zero, since the first texel is known to be
// non-zero and weighs at least 0.25.
constexpr auto kTexFsText = join_source(kRasterFsStart, kBilinear, kTexFsBody);
// Without the define the filtered branch is a bare discard, so a batch drawn with u_filter
// non-zero would vanish; the program and that uniform must be chosen together. In the one-texel
// path a 4-bit page at u = 13 reads halfword 3 and shifts it right by 4 bits. A texture window
// with mask 1 and offset 1 turns u = 3 into 11. Modulation by the neutral 16 gives c * 16 >> 4 =
// c, and 31 by 31 gives 60, held to 31.
constexpr auto kTexNearestFsText = join_source(kRasterFsStart, kTexFsBody);
// The program has two outputs without layout qualifiers, so dual-source blending needs frag and
// blend_factor bound to indices 0 and 1 of the same colour number before linking. The factors suit
// a blend that adds the target times blend_factor's alpha: for semi value 1, a source of 200 over
// 100 gives 100 + 50 = 150. Opaque texels keep factor 0 and replace the target. Semi values other
// than 1, 2 and 4 have no case here and also keep factor 0.
const char* const kTexFs = kTexFsText.data();
// Takes the same stage inputs as kTexFs, so both pair with kTexVs and kTexGs. Perspective
// triangles step u * q and q apart and divide at the pixel: from u = 0, q = 1 to u = 8, q = 0.5,
// the middle is 2 / 0.75, about 2.67, where affine stepping gives 4. Sprites use the biased
// interpolated coordinate instead: 4.999 plus 1/256 floors to 5, not 4.
const char* const kTexNearestFs = kTexNearestFsText.data();

// Maps the fixed 1024 x 512 VRAM area to the viewport with no native-wide stretch: x = 256 becomes
// -0.5. Rows are not flipped, so VRAM row 0 is framebuffer row 0 and the fragment stage can use
// gl_FragCoord directly as a target pixel. For kBlitFs, a u_src_div of 2 with no offset gives
// target pixels 10 and 11 both texel 5. Its integer division cuts toward zero, so p + u_src_off
// has to stay non-negative for the blocks to line up.
const char* const kBlitVs = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() { gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0); }
)";

// An exact texel copy: target pixel p takes source texel (p + u_src_off) / u_src_div; pass 1 keeps
// source pixels with mask bit 0, pass 2 those with mask bit 1.
const char* const kBlitFs = R"(#version 330
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(u_src, (p + u_src_off) / u_src_div, 0);
    bool m = c.a >= 0.5;
    if (u_stp_pass == 1 && m)
        discard;
    if (u_stp_pass == 2 && !m)
        discard;
    frag = vec4(c.rgb, (m || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// The first sample of each S x S block back to the 16-bit pixel.
const char* const kPackFs = R"(#version 330
uniform sampler2D u_hr;
uniform int u_scale;
out uvec4 frag;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 q = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    frag = uvec4(q.r | (q.g << 5) | (q.b << 10) | (c.a >= 0.5 ? 0x8000u : 0u), 0u, 0u, 0u);
}
)";

// Writes no colour: the result is which fragments survive, and the stencil operation set by the
// caller then marks those pixels. Pixels whose alpha, the mask bit, is 0 are discarded and keep
// their old stencil value, so the area has to be cleared beforehand if stale marks are to go.
// Colour writes should be masked off, as the colour of the surviving fragments is undefined. The
// source is read at the target's own pixel, so both must have the same scale and origin.
const char* const kStencilFs = R"(#version 330
uniform sampler2D u_src;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy), 0).a < 0.5)
        discard;
}
)";

}  // namespace glr
