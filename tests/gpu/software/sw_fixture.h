// A fresh software rasteriser over a VRAM of the test's own, at scale 1 with no native-wide surfaces.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/software/sw_renderer.h"

inline constexpr int VRAM_W = 1024;
inline constexpr int VRAM_H = 512;

using PixelSet = std::set<std::pair<int, int>>;

struct SwRaster : ::testing::Test {
    std::vector<uint16_t> vram = std::vector<uint16_t>(VRAM_W * VRAM_H, 0);

    void SetUp() override
    {
        gpu_vram_dirty_set_tracking(0);
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_renderer_init(vram.data());
        sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        sw_set_perspective_triangle(0, 0, 0, 0);
    }
    void TearDown() override
    {
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        gpu_vram_dirty_set_tracking(0);
    }

    uint16_t& at(int x, int y) { return vram[y * VRAM_W + x]; }

    // The (x, y) of every non-zero pixel.
    PixelSet written() const
    {
        PixelSet out;
        for (int y = 0; y < VRAM_H; ++y)
            for (int x = 0; x < VRAM_W; ++x)
                if (vram[y * VRAM_W + x])
                    out.insert({x, y});
        return out;
    }
};

// Rows given as (y, first x, count) expanded into a pixel set.
struct RowRun {
    int y, x, n;
};

inline PixelSet rows(std::initializer_list<RowRun> runs)
{
    PixelSet out;
    for (const RowRun& r : runs)
        for (int i = 0; i < r.n; ++i)
            out.insert({r.x + i, r.y});
    return out;
}
