// The GPU core over a recording backend: every backend operation is logged with its arguments, and
// VRAM reads answer from the core's own VRAM, so word streams can be checked call by call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"

struct BackendCall {
    std::string op;
    std::vector<int64_t> args;
    bool operator==(const BackendCall&) const = default;
};

// The log of the recording backend, and the pixels of the last vram_transfer_in.
extern std::vector<BackendCall> g_calls;
extern std::vector<uint16_t> g_transfer_pixels;
extern const RenderBackend RECORDING_BACKEND;

std::ostream& operator<<(std::ostream& os, const BackendCall& c);

struct GpuCore : ::testing::Test {
    void SetUp() override;
    void TearDown() override;

    static void gp0(std::initializer_list<uint32_t> words);
    static void gp1(uint32_t word) { gpu_write_gp1(word); }
    // The logged calls of one operation.
    static std::vector<BackendCall> calls(const std::string& op);
    // The logged drawing calls (state setters left out).
    static std::vector<BackendCall> draws();
    static uint16_t& pixel(int x, int y) { return gpu_get_vram()[y * GPU_VRAM_WIDTH + x]; }
};

// A vertex word of 11-bit x and y.
inline uint32_t xy(int x, int y) { return (uint32_t(x) & 0x7FF) | (uint32_t(y) & 0x7FF) << 16; }
// A texture-coordinate word: u, v and the CLUT id or page attribute.
inline uint32_t uv(int u, int v, uint32_t high = 0) { return uint32_t(u & 0xFF) | uint32_t(v & 0xFF) << 8 | high << 16; }
