// A Vulkan context on a small game window (Xvfb and lavapipe in CI), shared by the window tests,
// and GP0 word streams run through the GPU core on one backend with the whole of VRAM read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

struct SDL_Window;

struct VkWindow : ::testing::Test {
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static SDL_Window* window;
    static bool ready;
};

// GP0 words with helpers for the usual fields.
struct Gp0Stream {
    std::vector<uint32_t> words;
    Gp0Stream& operator()(std::initializer_list<uint32_t> w)
    {
        words.insert(words.end(), w);
        return *this;
    }
    // A CPU-to-VRAM transfer of w x h pixels.
    Gp0Stream& upload(int x, int y, int w, int h, const std::vector<uint16_t>& pixels);
    Gp0Stream& fill(int x, int y, int w, int h, uint32_t bgr);
};

inline uint32_t xy(int x, int y) { return (uint32_t(x) & 0x7FF) | (uint32_t(y) & 0x7FF) << 16; }
inline uint32_t uv(int u, int v, uint32_t high = 0) { return uint32_t(u & 0xFF) | uint32_t(v & 0xFF) << 8 | high << 16; }
inline uint32_t wh(int w, int h) { return uint32_t(w) | uint32_t(h) << 16; }
// A CLUT id for the table at (x, y), x a multiple of 16.
inline uint32_t clut(int x, int y) { return uint32_t(x / 16) | uint32_t(y) << 6; }
// A texture page attribute: base x in 64-pixel units, base y 0 or 256, semi mode, depth 0/1/2.
inline uint32_t page(int x64, int y256, int semi, int depth)
{
    return uint32_t(x64) | uint32_t(y256) << 4 | uint32_t(semi) << 5 | uint32_t(depth) << 7;
}

// Runs the stream through the GPU core on the backend (after a power-on reset and a neutral
// drawing state) and returns all of VRAM as the backend reads it back.
std::vector<uint16_t> run_stream(int backend, const std::vector<uint32_t>& words);
