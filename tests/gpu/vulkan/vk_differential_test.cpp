// The Vulkan renderer at scale 1 draws exactly what the software rasteriser draws: the same GP0
// streams through the GPU core on each backend give the same VRAM, read back from the GPU.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/gpu/gpu_render.h"
#include "vk_window_fixture.h"

namespace {

// Builds GP0 command lists in memory, runs each through run_stream and checks the 1024-pixel-wide
// VRAM image that comes back as a flat vector. The table-driven test runs every case on the
// software backend and then on Vulkan and reports the first differing pixel. The later tests cover
// what an exact comparison of the two would not: Gouraud shading within a tolerance, copies
// checked against computed pixels, and texture filtering. Commands act in stream order, so
// uploads, mask settings and page words have to come before the primitives that depend on them.
constexpr uint32_t kGrey = 0x606060;
constexpr uint32_t kWhite = 0xF8F8F8;
// Texture modulation treats 0x80 in a channel as a factor of one, so this colour leaves texels as
// they are.
constexpr uint32_t kNeutral = 0x808080;

// A 16 x 16 15-bit texture with transparent (0), black-with-bit-15 and semi-transparent texels.
std::vector<uint16_t> texture15()
{
    std::vector<uint16_t> t(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Red grows with x, green with y and blue with their sum, so a shifted, swapped or
            // flipped texel shows up as a wrong colour. The largest values are 30, so no channel
            // spills into its neighbour.
            uint16_t p = uint16_t((x * 2) | ((y * 2) << 5) | (((x + y) & 31) << 10));
            if ((x + y) % 7 == 0)
                p |= 0x8000;
            if (x == 3 && y == 3)
                p = 0;
            // Bit 15 is already set here, since 5 + 9 = 14 divides by 7. The assignment removes
            // the colour, leaving a black texel that must still be drawn, unlike the all-zero one
            // at (3, 3).
            if (x == 5 && y == 9)
                p = 0x8000;
            t[size_t(y * 16 + x)] = p;
        }
    return t;
}

// Index textures: 4-bit 16 x 16 (4 x 16 halfwords) and 8-bit 16 x 16 (8 x 16 halfwords).
std::vector<uint16_t> indices(int per_halfword, int halfwords_w)
{
    std::vector<uint16_t> t(size_t(halfwords_w) * 16);
    const int bits = 16 / per_halfword;
    for (int y = 0; y < 16; ++y)
        for (int hx = 0; hx < halfwords_w; ++hx) {
            uint16_t w = 0;
            // The leftmost texel goes into the lowest bits. For 4-bit data, row 0 starts with the
            // halfword 0x3210; each further row shifts the sequence by one. The final & 15 keeps
            // 8-bit indices within 0 to 15 too, so just the first 16 entries of the 256-entry
            // table are reached.
            for (int k = 0; k < per_halfword; ++k)
                w |= uint16_t(((hx * per_halfword + k + y) & ((1 << bits) - 1) & 15) << (k * bits));
            t[size_t(y * halfwords_w + hx)] = w;
        }
    return t;
}

std::vector<uint16_t> colour_table(int n)
{
    std::vector<uint16_t> t(static_cast<size_t>(n));
    // Entry 0 is the transparent one, and no other entry comes out as 0. Every fifth entry also
    // carries bit 15: entry 5 has red 15, green 26, blue 3 and the bit, which gives 0x8F4F.
    for (int i = 0; i < n; ++i)
        t[size_t(i)] = i == 0 ? 0 : uint16_t((i * 3 & 31) | ((31 - i % 32) << 5) | ((i * 7 & 31) << 10) | (i % 5 == 0 ? 0x8000 : 0));
    return t;
}

// Queues the three textures and two colour tables that the textured cases share. The x positions
// are multiples of 64 and so match page numbers: 512 is page 8 (15-bit), 640 is page 10 (4-bit)
// and 768 is page 12 (8-bit). The tables lie in rows 480 and 481. Returning the stream lets a case
// chain its own commands after the uploads.
Gp0Stream& textures(Gp0Stream& s)
{
    return s.upload(512, 0, 16, 16, texture15())
        .upload(640, 0, 4, 16, indices(4, 4))
        .upload(768, 0, 8, 16, indices(2, 8))
        .upload(0, 480, 16, 1, colour_table(16))
        .upload(0, 481, 256, 1, colour_table(256));
}

// Textured cases compare colours only: the Vulkan renderer stores a texel's bit 15 as the drawn
// pixel's mask bit, as the console does, where the software rasteriser keeps only the forced bit.
enum Compare { kAllBits, kColourBits };

struct Case {
    const char* name;
    std::function<void(Gp0Stream&)> build;
    // Cases that leave this out are compared with bit 15 included.
    Compare compare = kAllBits;
};

const Case kCases[] = {
    {"flat triangles of several slopes",
     [](Gp0Stream& s) {
         s({0x20000000u | 0x3060F0, xy(10, 10), xy(90, 30), xy(30, 80)})
         ({0x20000000u | 0x10F040, xy(200, 5), xy(130, 60), xy(260, 100)})
         ({0x28000000u | 0xA02080, xy(300, 10), xy(380, 12), xy(296, 90), xy(390, 95)});
     }},
    {"flat rectangles of each size",
     [](Gp0Stream& s) {
         s({0x60000000u | 0x00F8F8, xy(10, 10), wh(37, 13)})({0x68000000u | 0xF80000, xy(60, 60)})
         ({0x70000000u | 0x00F800, xy(70, 70)})({0x78000000u | 0xF800F8, xy(90, 90)});
     }},
    {"semi-transparent flat triangles in all four modes",
     [](Gp0Stream& s) {
         // Blending needs something underneath: over black, the modes would be harder to tell
         // apart.
         s.fill(0, 0, 256, 128, kGrey);
         // The blend mode sits in bits 5 and 6 of the E1 word. Triangles are 50 wide at a spacing
         // of 60, so none blends with another.
         for (uint32_t m = 0; m < 4; ++m)
             s({0xE1000000u | (m << 5)})({0x22000000u | 0x30A0F8, xy(int(m) * 60, 10), xy(int(m) * 60 + 50, 20),
                                          xy(int(m) * 60 + 10, 100)});
     }},
    {"mask bit set, then checked",
     [](Gp0Stream& s) {
         // The first square is stored with bit 15 set. The second is drawn with checking on, so
         // the overlap from (40, 40) to (59, 59) keeps the first colour. The last rectangle both
         // checks and sets: it skips the first square but blends over the second, which was stored
         // without the bit.
         s({0xE6000001u})({0x60000000u | 0x0000F8, xy(20, 20), wh(40, 40)})({0xE6000002u})
         ({0x60000000u | 0xF80000, xy(40, 40), wh(40, 40)})({0xE6000003u})
         ({0x62000000u | 0x00F800, xy(10, 50), wh(80, 20)});
     }},
    {"raw 15-bit sprite with transparent and bit-15 texels",
     [](Gp0Stream& s) {
         textures(s)({0xE1000000u | page(8, 0, 0, 2)})({0x65000000u, xy(20, 30), uv(0, 0), wh(16, 16)})
         ({0x7D000000u, xy(40, 30), uv(0, 0)});
     },
     kColourBits},
    {"modulated 4-bit and 8-bit sprites",
     [](Gp0Stream& s) {
         textures(s)({0xE1000000u | page(10, 0, 0, 0)})({0x64000000u | kNeutral, xy(10, 10), uv(0, 0, clut(0, 480)),
                                                         wh(16, 16)})
         ({0x64000000u | 0x204060, xy(30, 10), uv(0, 0, clut(0, 480)), wh(16, 16)})
         ({0xE1000000u | page(12, 0, 0, 1)})({0x64000000u | kNeutral, xy(50, 10), uv(0, 0, clut(0, 481)), wh(16, 16)});
     },
     kColourBits},
    {"sprites flipped by GP0(E1) bits 12 and 13",
     [](Gp0Stream& s) {
         // A flipped sprite walks its texels backwards, hence start coordinates at or near the
         // texture's far edge. The closing E1 word clears the flip bits again.
         textures(s)({0xE1000000u | page(8, 0, 0, 2) | 1u << 12})({0x65000000u, xy(20, 30), uv(14, 0), wh(15, 16)})
         ({0xE1000000u | page(8, 0, 0, 2) | 1u << 13})({0x65000000u, xy(40, 30), uv(0, 15), wh(16, 16)})
         ({0xE1000000u | page(10, 0, 0, 0) | 3u << 12})({0x7C000000u | 0x204060, xy(60, 30), uv(14, 15, clut(0, 480))})
         ({0xE1000000u | page(12, 0, 0, 1) | 1u << 12})({0x64000000u | kNeutral, xy(80, 30), uv(15, 0, clut(0, 481)),
                                                         wh(16, 16)})
         ({0xE1000000u});
     },
     kColourBits},
    {"textured triangles in each depth",
     [](Gp0Stream& s) {
         // Textured polygons need no E1 word: the colour table travels with the first vertex's
         // coordinates and the page with the second's. Each edge spans 15 pixels and 15 texels, so
         // sampling is one to one.
         textures(s)({0x25000000u, xy(10, 100), uv(0, 0, clut(0, 480)), xy(25, 100), uv(15, 0, page(10, 0, 0, 0)),
                      xy(10, 115), uv(0, 15)})
         ({0x24000000u | kNeutral, xy(50, 100), uv(0, 0, clut(0, 481)), xy(65, 100), uv(15, 0, page(12, 0, 0, 1)),
           xy(50, 115), uv(0, 15)})
         ({0x25000000u, xy(90, 100), uv(0, 0), xy(105, 100), uv(15, 0, page(8, 0, 0, 2)), xy(90, 115),
           uv(0, 15)});
     },
     kColourBits},
    {"semi-transparent texels over a background",
     [](Gp0Stream& s) {
         // Only texels with bit 15 blend; the others cover the grey. The loop gives each blend
         // mode its own sprite.
         textures(s).fill(0, 0, 128, 64, kGrey);
         for (uint32_t m = 0; m < 4; ++m)
             s({0xE1000000u | page(8, 0, int(m), 2)})({0x66000000u | kNeutral, xy(int(m) * 20, 10), uv(0, 0),
                                                       wh(16, 16)});
     },
     kColourBits},
    {"texture window repeats part of the page",
     [](Gp0Stream& s) {
         // Mask 8 x 8 texels (1), offset 8 (1): the sprite repeats texels 8 .. 15.
         textures(s)({0xE2000000u | 1u | 1u << 5 | 1u << 10 | 1u << 15})({0xE1000000u | page(8, 0, 0, 2)})
         ({0x65000000u, xy(20, 20), uv(0, 0), wh(32, 24)})({0xE2000000u});
     },
     kColourBits},
    {"semi-transparent textured triangle",
     [](Gp0Stream& s) {
         textures(s).fill(0, 64, 64, 64, kGrey)({0x26000000u | kNeutral, xy(10, 70), uv(0, 0), xy(25, 70),
                                                  uv(15, 0, page(8, 0, 1, 2)), xy(10, 85), uv(0, 15)});
     },
     kColourBits},
    {"texture drawn on the GPU, then sampled",
     [](Gp0Stream& s) {
         // Nothing is uploaded, so the sprite must see what earlier draws in the same stream left
         // in VRAM. The single pixel at (515, 4) has to appear at (23, 24).
         s({0x60000000u | 0x40F010, xy(512, 0), wh(8, 16)})({0x68000000u | 0x0000F8, xy(515, 4)})
         ({0xE1000000u | page(8, 0, 0, 2)})({0x65000000u, xy(20, 20), uv(0, 0), wh(16, 16)});
     },
     kColourBits},
    {"textured sprite under mask check",
     [](Gp0Stream& s) {
         textures(s)({0xE6000001u})({0x60000000u | kWhite, xy(24, 24), wh(8, 8)})({0xE6000002u})
         ({0xE1000000u | page(8, 0, 0, 2)})({0x65000000u, xy(20, 20), uv(0, 0), wh(16, 16)});
     },
     kColourBits},
    {"fill wraps at the right edge",
     [](Gp0Stream& s) { s.fill(992, 0, 64, 16, 0x2080F8).fill(0, 500, 32, 16, 0x00F800); }},
    {"copy with mask set and mask check",
     [](Gp0Stream& s) {
         // The white block at (104, 4) carries bit 15 and lies inside the copy's destination, so
         // it must survive. The pixels copied around it gain the bit, which is why all 16 bits are
         // compared.
         textures(s)({0xE6000001u})({0x60000000u | kWhite, xy(104, 4), wh(4, 4)})({0xE6000003u})
         ({0x80000000u, xy(512, 0), xy(100, 0), wh(16, 16)});
     }},
    {"copies in a row, each reading the last one's destination or the same source",
     [](Gp0Stream& s) {
         // Each step depends on the one before being finished, including the triangle drawn over a
         // copy's destination and then copied on. From the E6 word onwards, written pixels also
         // get bit 15.
         textures(s)({0x80000000u, xy(512, 0), xy(100, 0), wh(16, 16)})({0x80000000u, xy(100, 0), xy(200, 4), wh(16, 16)})
         ({0x80000000u, xy(100, 0), xy(100, 40), wh(16, 16)})({0xE6000001u})
         ({0x80000000u, xy(200, 4), xy(300, 0), wh(16, 16)})({0x20000000u | 0x3060F0, xy(300, 0), xy(330, 0), xy(300, 30)})
         ({0x80000000u, xy(300, 0), xy(400, 0), wh(32, 32)});
     }},
    {"CPU transfer wraps at both edges",
     [](Gp0Stream& s) {
         std::vector<uint16_t> px(256);
         for (int i = 0; i < 256; ++i)
             px[size_t(i)] = uint16_t(i * 129);
         // 1016 + 16 passes 1024 by 8 and 504 + 16 passes 512 by 8, so the image splits into four
         // 8 x 8 pieces, one in each corner of VRAM. All 256 values are distinct, so a swapped
         // piece is noticed.
         s.upload(1016, 504, 16, 16, px);
     }},
};

// Returns an empty string when the images agree under the chosen mask. `got` must be at least as
// long as `want`, whose size bounds the loop.
std::string first_difference(const std::vector<uint16_t>& want, const std::vector<uint16_t>& got, Compare compare)
{
    const uint16_t bits = compare == kAllBits ? 0xFFFF : 0x7FFF;
    int count = 0;
    std::string first;
    for (size_t i = 0; i < want.size(); ++i) {
        if ((want[i] & bits) == (got[i] & bits))
            continue;
        if (count++ == 0) {
            char text[96];
            // The index becomes a position in a 1024-wide image: 2053 prints as (5, 2). The values
            // are printed unmasked, so in a colour-only comparison bit 15 may differ in the text
            // without being the cause.
            std::snprintf(text, sizeof text, "(%zu, %zu) software %04X vulkan %04X", i % 1024, i / 1024, want[i],
                          got[i]);
            first = text;
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, first at " + first;
}

}  // namespace

// Does no range check: an x of 1024 or more would read from a following row.
uint16_t at(const std::vector<uint16_t>& v, int x, int y) { return v[size_t(y) * 1024 + size_t(x)]; }

// Returns the largest difference over the three 5-bit channels, not their sum, and ignores bit 15.
// For 0x001F and 0x7C1D the differences are 2, 0 and 31, so the result is 31.
int channel_distance(uint16_t a, uint16_t b)
{
    int d = 0;
    for (int shift : {0, 5, 10})
        d = std::max(d, std::abs(int((a >> shift) & 31) - int((b >> shift) & 31)));
    return d;
}

TEST_F(VkWindow, GpuStreamsDrawTheSameVramAsTheSoftwareRasteriser)
{
    for (const Case& c : kCases) {
        Gp0Stream s;
        c.build(s);
        const std::vector<uint16_t> want = run_stream(GR_SOFTWARE, s.words);
        const std::vector<uint16_t> got = run_stream(GR_VULKAN, s.words);
        // EXPECT rather than ASSERT, so one differing case does not hide the ones after it.
        EXPECT_EQ(first_difference(want, got, c.compare), "") << c.name;
    }
    gr_set_backend(GR_VULKAN);
}

// Gouraud colours are interpolated by the host GPU; the software rasteriser rounds its steps toward
// the start vertex. Coverage is the same and every channel is within two steps.
TEST_F(VkWindow, GouraudTrianglesCoverTheSamePixelsWithinTwoColourSteps)
{
    Gp0Stream s;
    s({0x30000000u | 0x0000F8, xy(10, 10), 0x00F800u, xy(100, 14), 0xF80000u, xy(20, 90)});
    const std::vector<uint16_t> want = run_stream(GR_SOFTWARE, s.words);
    const std::vector<uint16_t> got = run_stream(GR_VULKAN, s.words);
    int covered = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        // Non-zero stands for covered. That works because the corners are full red, green and
        // blue: even in the middle each channel is near a third of its maximum, so no inside pixel
        // is black.
        ASSERT_EQ(want[i] != 0, got[i] != 0) << "pixel " << i % 1024 << ", " << i / 1024;
        ASSERT_LE(channel_distance(want[i], got[i]), 2) << "pixel " << i % 1024 << ", " << i / 1024;
        covered += want[i] != 0;
    }
    // Guards against two equally empty images passing. The triangle's area is 3580 pixels, which
    // leaves some room for the edge rules.
    EXPECT_GT(covered, 3000);
    gr_set_backend(GR_VULKAN);
}

// Copies read a snapshot of their source (an overlapping copy never repeats rows) and are clipped at
// the VRAM edges instead of wrapping.
TEST_F(VkWindow, CopiesReadTheSourceAsItWasAndStopAtTheVramEdge)
{
    Gp0Stream pattern;
    std::vector<uint16_t> px(64 * 64);
    // Since 37 is odd, all 4096 values stay distinct within 15 bits, so any misplaced pixel is
    // detected.
    for (int i = 0; i < 64 * 64; ++i)
        px[size_t(i)] = uint16_t((i * 37) & 0x7FFF);
    pattern.upload(0, 0, 64, 64, px).fill(992, 0, 32, 32, 0xF80000).fill(0, 0, 0, 0, 0);
    Gp0Stream s = pattern;
    s.upload(0, 200, 64, 16, px);  // what a wrapping copy from (1000, 200) would reach
    // Source and destination overlap by all but 8 rows and columns. A copy working downwards in
    // place would read rows it had already overwritten and repeat the first 8.
    s({0x80000000u, xy(0, 0), xy(8, 8), wh(64, 64)});
    s({0x80000000u, xy(1000, 0), xy(100, 100), wh(64, 16)});
    s({0x80000000u, xy(0, 200), xy(1000, 300), wh(64, 8)});
    const std::vector<uint16_t> got = run_stream(GR_VULKAN, s.words);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(at(got, 8 + x, 8 + y), px[size_t(y * 64 + x)]) << x << ", " << y;
    // Just 1024 - 1000 = 24 columns of the source exist. They hold the blue fill, 0xF80000, which
    // is 0x7C00 in 15 bits; the other 40 columns of the destination must stay untouched.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(at(got, 100 + x, 100 + y), 0x7C00) << x;
        for (int x = 24; x < 64; ++x)
            ASSERT_EQ(at(got, 100 + x, 100 + y), 0) << "column " << x << " would have wrapped";
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(at(got, 1000 + x, 300 + y), px[size_t(y * 64 + x)]);
        ASSERT_EQ(at(got, 0, 300 + y), 0) << "the destination does not wrap to column 0";
    }
}

// Bilinear filtering has a pipeline of its own: a texture of red and blue columns magnified eight
// times shows only its two colours when sampled nearest, and between them, with the filter on,
// mixtures of the two (each channel between its values in the two texels).
TEST_F(VkWindow, BilinearFilteringMixesNeighbouringTexelsAndNearestDoesNot)
{
    constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00;
    std::vector<uint16_t> columns(16 * 16);
    // The width is even, so the parity of the index equals the parity of the column, which gives
    // vertical stripes.
    for (size_t i = 0; i < columns.size(); ++i)
        columns[i] = (i % 2) == 0 ? kRed : kBlue;
    Gp0Stream s;
    s.upload(512, 0, 16, 16, columns);
    s({0x2D000000u, xy(0, 0), uv(0, 0), xy(64, 0), uv(8, 0, page(8, 0, 0, 2)), xy(0, 64), uv(0, 8), xy(64, 64),
       uv(8, 8)});
    for (const int filter : {0, 1}) {
        gr_set_texture_filter(filter);
        const std::vector<uint16_t> got = run_stream(GR_VULKAN, s.words);
        int mixed = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Drops the mask bit so that the comparison with the two texel colours looks at
                // colour alone.
                const uint16_t p = uint16_t(at(got, x, y) & 0x7FFF);
                if (p == kRed || p == kBlue)
                    continue;
                ASSERT_EQ(p & 0x03E0, 0) << "no green in either texel, at " << x << ", " << y;
                ASSERT_TRUE((p & 31) > 0 && (p >> 10) > 0) << "a mixture has some of both, at " << x << ", " << y;
                ++mixed;
            }
        if (filter == 0)
            EXPECT_EQ(mixed, 0);
        else
            EXPECT_GT(mixed, 64 * 64 / 4);
    }
    // The filter is a global setting; later tests that compare exact texels need nearest sampling
    // back.
    gr_set_texture_filter(0);
}
