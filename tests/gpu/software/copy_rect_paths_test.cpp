// The VRAM-to-VRAM copy against its pixel-by-pixel form: the same VRAM, hi-res buffer and dirty rows
// for copies that wrap, overlap in every direction, use the mask bits or have odd sizes.
#include "tests/gpu/software/sw_fixture.h"

#include <algorithm>

#include "runtime/gpu/software/sw_internal.h"

namespace {

// One copy and the state it runs under. Coordinates may lie past VRAM's edges, and a scale above 1
// brings in the hi-res buffer.
struct CopyCase {
    const char* name;
    int src_x, src_y, dst_x, dst_y, w, h;
    int set_mask, check_mask;
    int scale;
};

// Overlaps matter because a copy may read pixels it has already written: from x 10 to x 13 with
// width 37, source and destination share 34 columns (13 to 46). Coordinates past the edge wrap, so
// source (1030, 515) means (6, 3).
const CopyCase kCases[] = {
    {"background restore", 320, 0, 0, 240, 320, 240, 0, 0, 1},
    {"overlap right odd width", 10, 20, 13, 20, 37, 5, 0, 0, 1},
    {"overlap left odd width", 13, 20, 10, 20, 37, 5, 0, 0, 1},
    {"overlap down rereads rows", 40, 30, 41, 32, 9, 11, 0, 0, 1},
    {"overlap up", 41, 32, 40, 30, 9, 11, 0, 0, 1},
    {"rows wrap at 512", 100, 500, 200, 505, 33, 20, 0, 0, 1},
    {"source columns wrap at 1024", 1000, 7, 50, 9, 41, 3, 0, 0, 1},
    {"destination columns wrap at 1024", 50, 9, 1001, 7, 41, 3, 0, 0, 1},
    {"full width onto the next rows", 0, 100, 0, 101, 1024, 4, 0, 0, 1},
    {"wider than VRAM", 0, 3, 4, 3, 1030, 2, 0, 0, 1},
    {"coordinates past 1023 are masked", 1030, 515, 20, 40, 15, 3, 0, 0, 1},
    {"one pixel", 5, 5, 6, 5, 1, 1, 0, 0, 1},
    {"no width still marks rows", 0, 0, 5, 60, 0, 3, 0, 0, 1},
    {"no height", 0, 0, 5, 60, 5, 0, 0, 0, 1},
    {"mask set", 10, 20, 12, 21, 37, 6, 1, 0, 1},
    {"mask check", 10, 20, 12, 20, 37, 6, 0, 1, 1},
    {"mask check and set overlapping down", 10, 20, 9, 22, 37, 6, 1, 1, 1},
    {"mask check with wrap", 1020, 510, 3, 4, 9, 4, 0, 1, 1},
    {"hi-res overlap right", 10, 20, 13, 20, 37, 5, 0, 0, 2},
    {"hi-res overlap down with mask set", 40, 30, 41, 32, 9, 11, 1, 0, 3},
    {"hi-res mask check", 10, 20, 12, 21, 37, 6, 1, 1, 2},
    {"hi-res rows wrap", 100, 505, 96, 510, 30, 9, 0, 0, 4},
};

// A pattern with detail inside every hi-res block and the mask bit on about one pixel in seven.
uint16_t pattern(uint32_t i)
{
    // A multiplicative hash that relies on unsigned wrap-around; the shift keeps the better mixed
    // upper bits. Index 0 gives h = 0, a multiple of 7, so the mask bit is set; index 1 gives
    // 1296111, which leaves 5, so it is clear.
    const uint32_t h = (i * 2654435761u) >> 11;
    return uint16_t((h & SW_COLOUR_BITS) | ((h % 7 == 0) ? SW_MASK_BIT : 0));
}

// Copies of everything a run may change, taken because the next run overwrites the shared buffers.
struct Machine {
    std::vector<uint16_t> before, vram, hr;
    std::vector<uint64_t> dirty;
};

// Refills VRAM and the hi-res buffer with the same patterns each time, so two runs of one case
// start alike although they share memory.
Machine run(const CopyCase& c, std::vector<uint16_t>& vram, bool per_pixel)
{
    // Comes before the fills, as g_hr and its size are read afterwards.
    sw_renderer_set_scale(c.scale);
    for (uint32_t i = 0; i < vram.size(); ++i)
        vram[i] = pattern(i);
    // The offset gives the hi-res buffer other values than VRAM at the same index, so mixing them
    // up shows.
    if (g_hr)
        for (uint32_t i = 0; i < uint32_t(g_hr_w * g_hr_h); ++i)
            g_hr[i] = pattern(i + 12345);
    const std::vector<uint16_t> before = vram;
    sw_set_mask_bits(c.set_mask, c.check_mask);
    gpu_vram_dirty_set_tracking(1);
    // Cleared after the fills and just before the copy, so the mask holds the rows of this copy
    // alone.
    gpu_vram_dirty_clear();
    if (per_pixel)
        sw_copy_rect_per_pixel(c.src_x, c.src_y, c.dst_x, c.dst_y, c.w, c.h);
    else
        sw_copy_rect(c.src_x, c.src_y, c.dst_x, c.dst_y, c.w, c.h);
    Machine m{before, vram, {}, {}};
    // Without a hi-res buffer, hr stays empty in both runs and they compare equal.
    if (g_hr)
        m.hr.assign(g_hr, g_hr + g_hr_w * g_hr_h);
    m.dirty.assign(gpu_vram_dirty_mask(), gpu_vram_dirty_mask() + GPU_VRAM_DIRTY_WORDS);
    // Keeps this case's mask bits from reaching the next run.
    sw_set_mask_bits(0, 0);
    return m;
}

// The first index where two buffers differ, or -1.
long first_difference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return long(i);
    // If one buffer is a prefix of the other, the shorter length is the first difference.
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

TEST_F(SwRaster, CopyRectGivesThePixelByPixelResult)
{
    for (const CopyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Machine fast = run(c, vram, false);
        const Machine plain = run(c, vram, true);
        const long v = first_difference(fast.vram, plain.vram);
        // Turns the index back into a position: with 1024 columns, 2053 is (5,2).
        EXPECT_EQ(v, -1) << "VRAM differs at (" << v % VRAM_W << "," << v / VRAM_W << ")";
        EXPECT_EQ(first_difference(fast.hr, plain.hr), -1) << "hi-res buffer differs";
        EXPECT_EQ(fast.dirty, plain.dirty);
        // Equal results must not be two copies that did nothing.
        if (c.w > 0 && c.h > 0) {
            // Testing the plain run is enough, as the fast one was compared with it above.
            EXPECT_NE(first_difference(plain.vram, plain.before), -1);
        }
    }
}

}  // namespace
