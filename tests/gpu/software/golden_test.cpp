// Whole scenes kept as CRC-32 digests of VRAM (and of the hi-res buffer and a native-wide surface),
// so any change to a rasterisation rule shows up as a changed picture: a few hand-placed scenes, and
// batches of seeded random triangles of every kind under each drawing state.
#include "tests/gpu/software/sw_fixture.h"

#include <functional>

#include "platform/byte_io.h"
#include "runtime/disc/crc32.h"
#include "runtime/gpu/software/sw_internal.h"

namespace {

uint32_t digest(const uint16_t* pixels, size_t n)
{
    std::vector<uint8_t> bytes(n * 2);
    for (size_t i = 0; i < n; ++i)
        platform::le_put_u16(&bytes[i * 2], pixels[i]);
    return crc32_compute(bytes.data(), bytes.size());
}

// A texture area: a 15-bit page at x 64, a 4-bit page at x 128 with its CLUT on row 480, and an
// 8-bit page at x 192 with its CLUT on row 481.
void paint_textures(std::vector<uint16_t>& vram)
{
    for (int v = 0; v < 64; ++v)
        for (int x = 0; x < 64; ++x) {
            vram[v * VRAM_W + 64 + x] = uint16_t(((x * 7 + v * 3) & 0x7FFF) | ((x ^ v) & 8 ? 0x8000 : 0));
            vram[v * VRAM_W + 128 + x] = uint16_t((x * 0x1357 + v * 0x0F0F) & 0xFFFF);
            vram[v * VRAM_W + 192 + x] = uint16_t((x * 0x0101 + v * 0x2F11) & 0xFFFF);
        }
    for (int i = 0; i < 256; ++i) {
        vram[480 * VRAM_W + 256 + i] = uint16_t(i < 16 ? (i == 0 ? 0 : 0x1084 * (i % 8) + i) : 0);
        vram[481 * VRAM_W + 256 + i] = uint16_t((i * 0x0123) & 0xFFFF);
    }
}

void untextured_scene()
{
    sw_draw_flat_triangle(10, 10, 200, 30, 60, 180, 0x7C1F);
    sw_draw_gouraud_triangle(300, 5, 0x001F, 500, 90, 0x03E0, 320, 200, 0x7C00);
    sw_set_semi_transparency(1, 0);
    sw_draw_gouraud_triangle(40, 40, 0x7FFF, 400, 60, 0x0000, 100, 150, 0x4210);
    sw_set_semi_transparency(1, 2);
    sw_draw_flat_triangle(0, 100, 300, 120, 150, 250, 0x2108);
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(1, 0);
    sw_draw_flat_rect(600, 20, 50, 40, 0x3DEF);
    sw_set_mask_bits(0, 1);
    sw_draw_flat_triangle(590, 10, 700, 30, 610, 90, 0x0010);
    sw_set_mask_bits(0, 0);
    sw_set_draw_area(700, 100, 900, 300);
    sw_draw_gouraud_triangle(650, 80, 0x7FFF, 950, 150, 0x0C63, 720, 350, 0x5294);
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_shaded_line(10, 300, 0x001F, 400, 350, 0x7C00);
    sw_draw_line(400, 300, 10, 500, 0x03E0);
    sw_fill_rect(1000, 490, 48, 40, 0x1111);
}

void textured_scene()
{
    sw_set_color_modulation(0x80, 0x80, 0x80, 0);
    sw_draw_textured_triangle(300, 300, 0, 0, 420, 310, 63, 5, 330, 420, 10, 63, 0, 0, 1 | (2 << 7));
    sw_set_semi_transparency(1, 1);
    sw_draw_shaded_textured_triangle(450, 280, 0, 0, 0x2040F0, 620, 300, 200, 20, 0x80FF20, 470, 470, 30, 60,
                                     0xFFFFFF, 256, 480, 2, 0);
    sw_set_semi_transparency(0, 0);
    sw_set_texture_window(3 | (1 << 5) | (1 << 10));
    sw_set_color_modulation(0xF0, 0x40, 0x90, 0);
    sw_draw_textured_triangle(640, 300, 0, 0, 800, 320, 120, 0, 650, 480, 0, 100, 256, 481, 3 | (1 << 7));
    sw_set_texture_window(0);
    sw_set_perspective_triangle(1, 1.0f, 0.25f, 0.5f);
    sw_draw_shaded_textured_triangle(820, 300, 0, 0, 0x808080, 1000, 330, 63, 0, 0x404040, 840, 500, 0, 63,
                                     0xC0C0C0, 0, 0, 1 | (2 << 7), 0);
    sw_draw_textured_rect(10, 400, 70, 40, 230, 0, 256, 480, 2);
    sw_draw_textured_rect_scaled(100, 400, 90, 50, 0, 0, 40, 30, 0, 0, 1 | (2 << 7));
}

void filtered_scene()
{
    sw_set_texture_filter(1);
    sw_draw_textured_rect(10, 300, 60, 40, 0, 0, 0, 0, 1 | (2 << 7));
    sw_draw_textured_rect_scaled(100, 300, 100, 80, 0, 0, 32, 32, 256, 480, 2);
    sw_draw_shaded_textured_triangle(250, 300, 0, 0, 0x808080, 400, 300, 63, 0, 0x808080, 250, 450, 0, 63,
                                     0x808080, 0, 0, 1 | (2 << 7), 0);
    sw_set_texture_filter(0);
}

TEST_F(SwRaster, GoldenScenes)
{
    paint_textures(vram);
    untextured_scene();
    EXPECT_EQ(digest(vram.data(), vram.size()), 2384631210u) << "untextured";
    textured_scene();
    EXPECT_EQ(digest(vram.data(), vram.size()), 568454928u) << "textured";
    filtered_scene();
    EXPECT_EQ(digest(vram.data(), vram.size()), 1520066136u) << "filtered";
}

TEST_F(SwRaster, GoldenScenesAtScaleThree)
{
    sw_renderer_set_scale(3);
    paint_textures(vram);
    sw_vram_transfer_in(0, 0, VRAM_W, VRAM_H, vram.data());
    untextured_scene();
    textured_scene();
    filtered_scene();
    EXPECT_EQ(digest(g_hr, size_t(g_hr_w) * g_hr_h), 700362885u) << "hi-res";
}

// A fixed pseudo-random sequence (a 32-bit linear congruential generator), the same on every run.
struct Sequence {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int in(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};

// All of VRAM random, about one word in eight 0x0000 (transparent as a 15-bit texel or a CLUT
// entry) and about half with the mask bit.
void paint_random(std::vector<uint16_t>& vram, Sequence& seq)
{
    for (uint16_t& px : vram) {
        const uint32_t r = seq.next();
        px = (r & 7) == 0 ? 0 : uint16_t(r >> 3);
    }
}

// Vertices of random triangles: mostly small ones, some large, some reaching past the edges of VRAM.
void random_vertices(Sequence& seq, int x[3], int y[3])
{
    const int size = seq.in(0, 3) == 0 ? 200 : 24;
    const int cx = seq.in(-30, VRAM_W + 30), cy = seq.in(-20, VRAM_H + 20);
    for (int i = 0; i < 3; ++i) {
        x[i] = cx + seq.in(-size, size);
        y[i] = cy + seq.in(-size, size);
    }
}

// One random triangle of a random kind: flat, gouraud, textured or shaded textured, the textured
// ones from a random texture page of a random colour depth and a random CLUT, with texture
// coordinates in uv_lo .. uv_hi.
void random_triangle(Sequence& seq, bool perspective, int uv_lo = 0, int uv_hi = 255)
{
    int x[3], y[3], u[3], v[3];
    uint32_t c[3];
    random_vertices(seq, x, y);
    for (int i = 0; i < 3; ++i) {
        u[i] = seq.in(uv_lo, uv_hi);
        v[i] = seq.in(uv_lo, uv_hi);
        c[i] = seq.next() & 0xFFFFFF;
    }
    const auto c15 = [&](int i) { return uint16_t(c[i] & 0x7FFF); };
    const int kind = seq.in(0, 3);
    const uint16_t texpage = uint16_t(seq.in(0, 31) | (seq.in(0, 2) << 7));
    const uint16_t clut_x = uint16_t(seq.in(0, 63) * 16), clut_y = uint16_t(seq.in(0, 511));
    if (perspective && kind >= 2)
        sw_set_perspective_triangle(1, float(seq.in(1, 64)) / 64.0f, float(seq.in(1, 64)) / 64.0f,
                                    float(seq.in(1, 64)) / 64.0f);
    switch (kind) {
    case 0:
        sw_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], c15(0));
        break;
    case 1:
        sw_draw_gouraud_triangle(x[0], y[0], c15(0), x[1], y[1], c15(1), x[2], y[2], c15(2));
        break;
    case 2:
        sw_draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2], v[2], clut_x,
                                  clut_y, texpage);
        break;
    default:
        sw_draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], c[0], x[1], y[1], u[1], v[1], c[1], x[2], y[2],
                                         u[2], v[2], c[2], clut_x, clut_y, texpage, seq.in(0, 3) == 0);
        break;
    }
}

// Small triangles whose texture page is the area they draw into, so that texels are read after the
// same triangle wrote them.
void feedback_triangle(Sequence& seq)
{
    int x[3], y[3], u[3], v[3];
    const int page = seq.in(0, 15);
    const int depth = seq.in(0, 2);
    const int cx = page * 64 + seq.in(0, 63), cy = seq.in(0, 255);
    for (int i = 0; i < 3; ++i) {
        x[i] = cx + seq.in(-16, 16);
        y[i] = cy + seq.in(-16, 16);
        u[i] = seq.in(0, 255);
        v[i] = seq.in(0, 255);
    }
    sw_draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2], v[2],
                              uint16_t(page * 64), uint16_t(cy), uint16_t(page | (depth << 7)));
}

struct StateCase {
    const char* name;
    std::function<void()> state;  // the drawing state for the whole batch
    uint32_t vram_digest;
};

constexpr int BATCH = 400;
constexpr uint32_t SEED = 0x2545F491u;

// Each state with the same random VRAM and the same batch of triangles of every kind.
TEST_F(SwRaster, RandomTrianglesUnderEachState)
{
    const StateCase cases[] = {
        {"opaque", [] {}, 723622272u},
        {"semi-transparent, average", [] { sw_set_semi_transparency(1, 0); }, 3006453112u},
        {"semi-transparent, add", [] { sw_set_semi_transparency(1, 1); }, 67225568u},
        {"semi-transparent, subtract", [] { sw_set_semi_transparency(1, 2); }, 1388695532u},
        {"semi-transparent, add a quarter", [] { sw_set_semi_transparency(1, 3); }, 3506458774u},
        {"mask test", [] { sw_set_mask_bits(0, 1); }, 1636202516u},
        {"mask set", [] { sw_set_mask_bits(1, 0); }, 2533100409u},
        {"mask set and test, blended", [] {
             sw_set_mask_bits(1, 1);
             sw_set_semi_transparency(1, 1);
         }, 790128464u},
        {"texture window", [] { sw_set_texture_window(0x3 | (0x1C << 5) | (0x1 << 10) | (0x8 << 15)); }, 408624183u},
        {"modulated and raw", [] { sw_set_color_modulation(0xF8, 0x40, 0x98, 1); }, 723622272u},
        {"modulated", [] { sw_set_color_modulation(0xF8, 0x40, 0x98, 0); }, 4119363033u},
        {"filtered", [] { sw_set_texture_filter(1); }, 224672100u},
        {"clipped", [] { sw_set_draw_area(100, 50, 700, 400); }, 2761399922u},
    };
    for (const StateCase& c : cases) {
        sw_renderer_init(vram.data());
        Sequence seq{SEED};
        paint_random(vram, seq);
        c.state();
        for (int i = 0; i < BATCH; ++i)
            random_triangle(seq, false);
        EXPECT_EQ(digest(vram.data(), vram.size()), c.vram_digest) << c.name;
    }
}

TEST_F(SwRaster, RandomPerspectiveAndFeedbackTriangles)
{
    Sequence seq{SEED};
    paint_random(vram, seq);
    for (int i = 0; i < BATCH; ++i)
        random_triangle(seq, true);
    EXPECT_EQ(digest(vram.data(), vram.size()), 3194391032u) << "perspective";
    sw_set_semi_transparency(1, 0);
    for (int i = 0; i < BATCH; ++i)
        feedback_triangle(seq);
    EXPECT_EQ(digest(vram.data(), vram.size()), 2888797916u) << "feedback";
}

// Texture coordinates past 0-255 wrap as the texel rule takes them, AND 255, and never read
// outside VRAM.
TEST_F(SwRaster, RandomTrianglesWithCoordinatesPastATexturePage)
{
    Sequence seq{SEED};
    paint_random(vram, seq);
    for (int i = 0; i < BATCH; ++i)
        random_triangle(seq, false, -300, 600);
    EXPECT_EQ(digest(vram.data(), vram.size()), 2673633169u);
}

// The hi-res pass and the native-wide pass, with and without precise vertices.
TEST_F(SwRaster, RandomTrianglesOnTheScaledPasses)
{
    sw_renderer_set_scale(2);
    sw_wide_configure(400, 40);
    Sequence seq{SEED};
    paint_random(vram, seq);
    sw_vram_transfer_in(0, 0, VRAM_W, VRAM_H, vram.data());
    ASSERT_EQ(sw_wide_set_target(320), 1);
    sw_set_semi_transparency(1, 0);
    for (int i = 0; i < BATCH; ++i) {
        if (seq.in(0, 1))
            sw_set_precise_triangle(1, seq.in(-0x100000, 0x4000000), seq.in(-0x100000, 0x2000000),
                                    seq.in(-0x100000, 0x4000000), seq.in(-0x100000, 0x2000000),
                                    seq.in(-0x100000, 0x4000000), seq.in(-0x100000, 0x2000000));
        random_triangle(seq, false);
    }
    EXPECT_EQ(digest(vram.data(), vram.size()), 660948104u) << "1x";
    EXPECT_EQ(digest(g_hr, size_t(g_hr_w) * g_hr_h), 3911703477u) << "hi-res";
    EXPECT_EQ(digest(g_wide_cur, size_t(g_scale * g_wide_w) * VRAM_H * g_scale), 2699371799u) << "native-wide";
}

}  // namespace
