// A hidden OpenGL window with the renderer's context on it, and the VRAM pair the differential
// tests compare: the renderer's CPU copy after a sync, and a software-rasterised reference.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu_render.h"

struct SDL_Window;

namespace gl_test {

inline constexpr int kVramW = 1024;
inline constexpr int kVramH = 512;
inline constexpr size_t kVramPixels = size_t(kVramW) * kVramH;

class GlWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The renderer's table and its VRAM (the CPU copy it was given).
    static const RenderBackend& gl();
    static uint16_t* gl_vram();
    static std::vector<uint16_t> vram_copy();
    static SDL_Window* window();

    // Both copies start from `background`, with the drawing state at its defaults.
    void reset_both(const std::vector<uint16_t>& background);
    // The software rasteriser's reference VRAM after ops ran on it (from `background`).
    std::vector<uint16_t> software_reference(const std::vector<uint16_t>& background, void (*ops)(const RenderBackend&));
    // The renderer's VRAM after ops ran on it and the CPU copy was brought up to date.
    std::vector<uint16_t> renderer_result(const std::vector<uint16_t>& background, void (*ops)(const RenderBackend&));
};

// Puts the drawing state of a table to its defaults (full drawing area, no mask, no blending).
void default_state(const RenderBackend& b);

}  // namespace gl_test
