// The renderer at scale 1 against the software rasteriser: the same drawing operations on the same
// VRAM give the same VRAM after the CPU copy is brought up to date (lines within a stated
// tolerance, since the host's line rasterisation has its own end-point rule).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/gpu/opengl/gl_renderer.h"
#include "tests/gpu/opengl/gl_window_fixture.h"

namespace gl_test {
namespace {

// Texture pages and palettes, all right of the drawing region.
constexpr int kPage4 = 10, kPage8 = 12, kPage15 = 14;  // 64-pixel units
// The colour depth sits in bits 7 and 8 of the page argument, above the page number. With both
// bits clear the page is 4-bit.
constexpr int kDepth8 = 1 << 7, kDepth15 = 2 << 7;
// Both palettes lie below the 256 rows of the texture pages. The 8-bit one occupies columns 640 to
// 895 of row 301, directly under the 4-bit one.
constexpr int kClut4X = 640, kClut4Y = 300, kClut8X = 640, kClut8Y = 301;
constexpr uint16_t kMask = 0x8000;

// Each channel must be 0 to 31, since a larger value would spill into the next channel. Bit 15
// stays clear, and callers OR in kMask where they want it.
uint16_t rgb(int r, int g, int b) { return uint16_t(r | (g << 5) | (b << 10)); }

// A picture with every kind of texel: colours with and without the mask bit, the transparent value
// 0 and the drawn value 0x8000, and a background with mask bits for the mask test.
std::vector<uint16_t> make_background()
{
    std::vector<uint16_t> v(kVramPixels);
    // The mask bit alternates in squares of 8 by 8 pixels, so a primitive of any useful size meets
    // both protected and unprotected pixels under the mask check.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x)
            v[y * kVramW + x] = uint16_t(rgb(x & 31, y & 31, (x + y) & 31) | (((x ^ y) & 8) ? kMask : 0));
    // The 64 columns hold 256 texels across in the 4-bit page but only 128 in the 8-bit page, so
    // 8-bit cases should keep u below 128 to sample the pattern.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 64; ++x) {
            v[y * kVramW + kPage4 * 64 + x] = uint16_t((x * 0x1235 + y * 0x0421) & 0xFFFF);
            v[y * kVramW + kPage8 * 64 + x] = uint16_t((x * 0x0707 + y * 0x0303) & 0xFFFF);
        }
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 128; ++x) {
            // The cycle of 37 places the transparent value at k = 0 and masked black at k = 1,
            // shifted by three columns per row. The other values are colours, masked where bit 2
            // of k is set.
            const int k = (x + 3 * y) % 37;
            v[y * kVramW + kPage15 * 64 + x] =
                k == 0 ? 0 : (k == 1 ? kMask : uint16_t(rgb(k % 32, (x * 3) & 31, y & 31) | ((k & 4) ? kMask : 0)));
        }
    for (int i = 0; i < 16; ++i)
        v[kClut4Y * kVramW + kClut4X + i] = i == 0 ? 0 : (i == 1 ? kMask : uint16_t(rgb(i * 2, 31 - i, i) | ((i & 2) ? kMask : 0)));
    // Every 17th entry is transparent: 0x00, 0x11, 0x22 and so on up to 0xFF, sixteen in all.
    for (int i = 0; i < 256; ++i)
        v[kClut8Y * kVramW + kClut8X + i] =
            (i % 17) == 0 ? 0 : uint16_t(rgb(i & 31, (i >> 3) & 31, (i * 5) & 31) | ((i & 8) ? kMask : 0));
    return v;
}

void semi(const RenderBackend& b, int mode) { b.set_semi_transparency(1, mode); }

// The operations take the backend as an argument, so one function drives both the software
// rasteriser and the renderer. Being a plain function pointer, it accepts only lambdas without
// captures.
struct Case {
    const char* name;
    void (*ops)(const RenderBackend&);
    int tolerance;  // pixels that may differ
};

const Case kCases[] = {
    {"flat triangle", [](const RenderBackend& b) { b.draw_flat_triangle(10, 10, 200, 30, 60, 180, rgb(31, 5, 9)); }, 0},
    {"flat triangles sharing an edge",
     [](const RenderBackend& b) {
         // The triangles share the diagonal from (120, 20) to (20, 120). Their colours differ, so
         // a pixel on that edge that goes to the other triangle, or to neither, counts as a
         // difference.
         b.draw_flat_triangle(20, 20, 120, 20, 20, 120, rgb(3, 30, 3));
         b.draw_flat_triangle(120, 20, 20, 120, 120, 120, rgb(30, 3, 30));
     },
     0},
    {"gouraud triangle",
     [](const RenderBackend& b) {
         b.draw_gouraud_triangle(0, 0, rgb(31, 0, 0), 64, 0, rgb(0, 31, 0), 0, 64, rgb(0, 0, 31));
     },
     0},
    {"gouraud triangle, steep and shallow edges",
     [](const RenderBackend& b) {
         b.draw_gouraud_triangle(300, 10, rgb(2, 30, 17), 10, 200, rgb(29, 1, 8), 250, 230, rgb(13, 13, 31));
         // The edge from (400, 5) to (401, 250) moves one column in 245 rows, which makes small
         // errors in the edge or colour steps visible.
         b.draw_gouraud_triangle(400, 5, rgb(31, 31, 31), 401, 250, rgb(0, 0, 0), 330, 120, rgb(5, 20, 31));
     },
     0},
    {"flat rectangle", [](const RenderBackend& b) { b.draw_flat_rect(33, 41, 97, 55, rgb(7, 8, 9)); }, 0},
    {"4-bit sprite", [](const RenderBackend& b) { b.draw_textured_rect(16, 16, 64, 48, 0, 0, kClut4X, kClut4Y, kPage4); }, 0},
    {"8-bit sprite",
     [](const RenderBackend& b) { b.draw_textured_rect(50, 60, 100, 70, 5, 9, kClut8X, kClut8Y, kPage8 | kDepth8); }, 0},
    {"15-bit sprite, raw",
     [](const RenderBackend& b) {
         // The last argument selects raw texels, so the colour factors do not matter here.
         b.set_color_modulation(128, 128, 128, 1);
         b.draw_textured_rect(100, 10, 120, 90, 0, 0, 0, 0, kPage15 | kDepth15);
     },
     0},
    {"15-bit sprite, modulated",
     [](const RenderBackend& b) {
         // A factor of 128 leaves a channel unchanged: 200 brightens red and must saturate at 31,
         // 64 halves green, and blue stays as it is.
         b.set_color_modulation(200, 64, 128, 0);
         b.draw_textured_rect(100, 10, 120, 90, 3, 4, 0, 0, kPage15 | kDepth15);
     },
     0},
    // Flipped sprites: the backward spans the GPU core sends for GP0(E1) bits 12 and 13 (in x from
    // one past u, in y from v), also squeezed to another width and wrapping past the page's edge.
    {"x-flipped 15-bit sprite",
     [](const RenderBackend& b) {
         b.set_color_modulation(128, 128, 128, 1);
         b.draw_textured_rect_scaled(100, 10, 60, 40, 61, 4, 1, 44, 0, 0, kPage15 | kDepth15);
     },
     0},
    {"y-flipped 8-bit sprite",
     [](const RenderBackend& b) {
         // v runs down from 79 to 9, which is 70 texels over 70 rows, while u runs forward from 5
         // to 105 at one texel per pixel.
         b.draw_textured_rect_scaled(50, 60, 100, 70, 5, 79, 105, 9, kClut8X, kClut8Y, kPage8 | kDepth8);
     },
     0},
    {"4-bit sprite flipped both ways",
     [](const RenderBackend& b) { b.draw_textured_rect_scaled(16, 16, 64, 48, 64, 47, 0, -1, kClut4X, kClut4Y, kPage4); },
     0},
    {"x-flipped sprite squeezed and wrapping past u 255",
     [](const RenderBackend& b) {
         b.set_color_modulation(200, 64, 128, 0);
         // u covers 60 texels, from 256 down to 196, over 45 pixels, or 4/3 texel per pixel. The
         // 30 rows stay at one texel each.
         b.draw_textured_rect_scaled(30, 120, 45, 30, 256, 20, 196, 50, 0, 0, kPage15 | kDepth15);
     },
     0},
    {"4-bit textured triangle",
     [](const RenderBackend& b) {
         b.draw_textured_triangle(10, 10, 0, 0, 138, 10, 128, 0, 10, 138, 0, 128, kClut4X, kClut4Y, kPage4);
     },
     0},
    {"15-bit textured triangle",
     [](const RenderBackend& b) {
         b.draw_textured_triangle(30, 20, 0, 0, 130, 20, 100, 0, 30, 120, 0, 100, 0, 0, kPage15 | kDepth15);
     },
     0},
    {"shaded textured triangle",
     [](const RenderBackend& b) {
         // All three corners get the same colour, so interpolation has to return it exactly at
         // every pixel. Only the middle channel, 0x40, changes the texels.
         const uint32_t c = 0x804080;
         b.draw_shaded_textured_triangle(30, 20, 0, 0, c, 130, 20, 100, 0, c, 30, 120, 0, 100, c, kClut8X, kClut8Y,
                                         kPage8 | kDepth8, 0);
     },
     0},
    {"shaded textured triangle, varying colours",
     [](const RenderBackend& b) {
         // The corners mix factors above and below the neutral 0x80, so brightening with
         // saturation and darkening both occur within one triangle.
         b.draw_shaded_textured_triangle(5, 5, 3, 7, 0x10F0FF, 190, 40, 90, 11, 0x808080, 60, 170, 20, 120, 0xFF2000,
                                         kClut4X, kClut4Y, kPage4, 0);
     },
     0},
    {"perspective textured triangle",
     [](const RenderBackend& b) {
         // The three values belong to the triangle drawn next and must be set before it. They
         // differ from corner to corner, so a plain linear mapping of the texture would not match.
         b.set_perspective_triangle(1, 1.0f, 2.5f, 0.75f);
         b.draw_textured_triangle(20, 20, 0, 0, 220, 30, 120, 0, 40, 200, 0, 120, 0, 0, kPage15 | kDepth15);
     },
     0},
    {"textured strip of small triangles",
     [](const RenderBackend& b) {
         // Each triangle is 13 columns right of the last and has its own texture gradients, so
         // many short edges test the rounding of coordinates at the start of spans.
         for (int i = 0; i < 20; ++i)
             b.draw_textured_triangle(10 + 13 * i, 40, 2 * i, 0, 23 + 13 * i, 47, 2 * i + 9, 5, 12 + 13 * i, 61,
                                      2 * i + 1, 17, kClut8X, kClut8Y, kPage8 | kDepth8);
     },
     0},
    {"semi 0 flat", [](const RenderBackend& b) { semi(b, 0); b.draw_flat_rect(0, 0, 128, 64, rgb(31, 16, 1)); }, 0},
    {"semi 1 flat", [](const RenderBackend& b) { semi(b, 1); b.draw_flat_rect(0, 0, 128, 64, rgb(31, 16, 1)); }, 0},
    {"semi 2 flat", [](const RenderBackend& b) { semi(b, 2); b.draw_flat_rect(0, 0, 128, 64, rgb(31, 16, 1)); }, 0},
    {"semi 3 flat", [](const RenderBackend& b) { semi(b, 3); b.draw_flat_rect(0, 0, 128, 64, rgb(31, 16, 1)); }, 0},
    {"semi 0 textured",
     [](const RenderBackend& b) { semi(b, 0); b.draw_textured_rect(0, 0, 128, 100, 0, 0, 0, 0, kPage15 | kDepth15); }, 0},
    {"semi 1 textured",
     [](const RenderBackend& b) { semi(b, 1); b.draw_textured_rect(0, 0, 128, 100, 0, 0, 0, 0, kPage15 | kDepth15); }, 0},
    {"semi 2 textured",
     [](const RenderBackend& b) { semi(b, 2); b.draw_textured_rect(0, 0, 128, 100, 0, 0, 0, 0, kPage15 | kDepth15); }, 0},
    {"semi 3 textured",
     [](const RenderBackend& b) { semi(b, 3); b.draw_textured_rect(0, 0, 128, 100, 0, 0, 0, 0, kPage15 | kDepth15); }, 0},
    {"mask set",
     [](const RenderBackend& b) {
         // With the first flag set, drawn pixels get bit 15 whatever their colour or texel holds.
         // The comparison covers all 16 bits and so includes it.
         b.set_mask_bits(1, 0);
         b.draw_flat_rect(10, 10, 50, 50, rgb(1, 2, 3));
         b.draw_textured_rect(70, 10, 64, 64, 0, 0, kClut4X, kClut4Y, kPage4);
     },
     0},
    {"mask check",
     [](const RenderBackend& b) {
         // With the second flag set, pixels whose bit 15 is already set are kept, so the squares
         // of the background show through both primitives.
         b.set_mask_bits(0, 1);
         b.draw_flat_rect(10, 10, 100, 100, rgb(31, 31, 31));
         b.draw_textured_rect(120, 10, 64, 64, 0, 0, kClut4X, kClut4Y, kPage4);
     },
     0},
    {"mask check after textured mask bits",
     [](const RenderBackend& b) {
         b.draw_textured_rect(0, 0, 128, 128, 0, 0, 0, 0, kPage15 | kDepth15);
         // The check is switched on only after the sprite, or the mask bits of the background
         // would block parts of it. The rectangle must then respect the bits the sprite has just
         // written, not those of the background.
         b.set_mask_bits(0, 1);
         semi(b, 1);
         b.draw_flat_rect(0, 0, 128, 128, rgb(4, 4, 4));
     },
     0},
    {"texture window",
     [](const RenderBackend& b) {
         // The fields are mask x, mask y, offset x and offset y, five bits each, in units of 8
         // texels. Here u becomes (u & ~24) | 8 and v becomes (v & ~24) | 16, so u = 20 reads
         // texel 12 and v = 5 reads row 21.
         b.set_texture_window(0x3 | (0x3 << 5) | (0x1 << 10) | (0x2 << 15));
         b.draw_textured_rect(10, 10, 100, 100, 0, 0, 0, 0, kPage15 | kDepth15);
     },
     0},
    {"drawing area",
     [](const RenderBackend& b) {
         // Both primitives reach beyond this area, the triangle on all sides where it has pixels
         // and the sprite at the right and bottom, so flat and textured drawing are both clipped.
         b.set_draw_area(20, 30, 90, 100);
         b.draw_flat_triangle(0, 0, 200, 0, 0, 200, rgb(9, 9, 9));
         b.draw_textured_rect(50, 50, 100, 100, 0, 0, kClut4X, kClut4Y, kPage4);
     },
     0},
    {"copy", [](const RenderBackend& b) { b.copy_rect(0, 0, 200, 100, 64, 32); }, 0},
    {"overlapping copy", [](const RenderBackend& b) { b.copy_rect(0, 0, 8, 0, 128, 16); }, 0},
    {"copy onto the rows below its source", [](const RenderBackend& b) { b.copy_rect(0, 0, 4, 6, 64, 40); }, 0},
    {"copy onto the rows above its source", [](const RenderBackend& b) { b.copy_rect(0, 20, 0, 14, 64, 40); }, 0},
    {"copy with mask set and check",
     [](const RenderBackend& b) {
         // Copies obey both flags: masked destination pixels stay, and the pixels that are written
         // get bit 15.
         b.set_mask_bits(1, 1);
         b.copy_rect(0, 0, 100, 100, 64, 64);
     },
     0},
    {"copy from past the right edge", [](const RenderBackend& b) { b.copy_rect(1000, 0, 100, 300, 48, 10); }, 0},
    {"copy onto the bottom right corner", [](const RenderBackend& b) { b.copy_rect(0, 0, 1010, 505, 30, 12); }, 0},
    {"fill past the right edge", [](const RenderBackend& b) { b.fill_rect(1000, 10, 48, 20, rgb(31, 0, 0)); }, 0},
    {"fill past both edges", [](const RenderBackend& b) { b.fill_rect(1008, 500, 32, 24, rgb(0, 31, 0)); }, 0},
    {"fill ignores the drawing area and the mask",
     [](const RenderBackend& b) {
         // The area ends before the filled rectangle begins at (16, 16), so a fill that obeyed it
         // would change nothing at all.
         b.set_draw_area(0, 0, 10, 10);
         b.set_mask_bits(1, 1);
         b.fill_rect(16, 16, 64, 32, rgb(31, 31, 31));
     },
     0},
    {"flat then textured in order",
     [](const RenderBackend& b) {
         // Each rectangle covers part of the sprite before it, so drawing all flat primitives
         // ahead of the textured ones, or the reverse, would give another picture.
         for (int i = 0; i < 6; ++i) {
             b.draw_flat_rect(10 + 8 * i, 10, 30, 30, rgb(i * 5, 3, 3));
             b.draw_textured_rect(14 + 8 * i, 14, 20, 20, 0, 0, kClut4X, kClut4Y, kPage4);
         }
     },
     0},
    {"lines",
     [](const RenderBackend& b) {
         // One horizontal line, one vertical line and one that falls a row every two columns. The
         // tolerance of six pixels applies to the three together.
         b.draw_line(5, 5, 200, 5, rgb(31, 31, 0));
         b.draw_line(5, 10, 5, 120, rgb(0, 31, 31));
         b.draw_line(10, 10, 110, 60, rgb(31, 0, 31));
     },
     6},
};

// The parameter interface is added separately because the window fixture already brings the gtest
// base class.
class GlRasterTest : public GlWindowTest, public ::testing::WithParamInterface<Case> {};

// The differing pixels: their number and the first few.
std::string describe(const std::vector<uint16_t>& want, const std::vector<uint16_t>& got, int* differing)
{
    std::string text;
    int n = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] == got[i])
            continue;
        // The text stops after eight pixels to keep a failure readable, but the count goes on,
        // since the tolerance is compared with the full number.
        if (++n <= 8) {
            char line[96];
            std::snprintf(line, sizeof line, "  (%zu, %zu): software %04X, opengl %04X\n", i % kVramW, i / kVramW,
                          want[i], got[i]);
            text += line;
        }
    }
    *differing = n;
    return text;
}

TEST_P(GlRasterTest, MatchesTheSoftwareRasteriserAtScaleOne)
{
    const Case& c = GetParam();
    const std::vector<uint16_t> background = make_background();
    const std::vector<uint16_t> want = software_reference(background, c.ops);
    // Guards against an empty case: if the reference equalled the background, a renderer that drew
    // nothing would pass too.
    ASSERT_NE(want, background) << "the case draws nothing";
    const std::vector<uint16_t> got = renderer_result(background, c.ops);
    int differing = 0;
    const std::string detail = describe(want, got, &differing);
    EXPECT_LE(differing, c.tolerance) << c.name << ": " << differing << " pixels differ\n" << detail;
}

// gtest accepts only letters, digits and underscores in these names and needs them to be unique.
// Two case names that differ only in punctuation would collide: "4-bit sprite" becomes
// "4_bit_sprite".
INSTANTIATE_TEST_SUITE_P(Primitives, GlRasterTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

}  // namespace
}  // namespace gl_test
