// The GPU core with the widescreen engine in its default state over a backend that records every
// drawing and native-wide operation, on a 320 x 240 display at VRAM (0, 0).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"

struct WsCall {
    std::string op;
    std::vector<int64_t> args;
    bool operator==(const WsCall&) const = default;
};
std::ostream& operator<<(std::ostream& os, const WsCall& c);

extern std::vector<WsCall> g_ws_calls;

struct WsTest : ::testing::Test {
    void SetUp() override;
    void TearDown() override;

    static void gp0(std::initializer_list<uint32_t> words, uint32_t source = 0xFFFFFFFFu);
    // The recorded calls whose name starts with prefix.
    static std::vector<WsCall> calls(const std::string& prefix);
    static void frame(uint32_t f);
    // Mode 1 or 2 at 16:9 with sprite tags kept alive so the native-4:3 gate stays off.
    static void widescreen_16_9(int mode, uint32_t anchor = 0, int hud_sprt = 0);
    static void keep_gate_open();
};

inline uint32_t xy(int x, int y) { return (uint32_t(x) & 0x7FF) | (uint32_t(y) & 0x7FF) << 16; }
