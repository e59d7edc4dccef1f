// The widescreen engine's game-specific defaults: what game.toml's [widescreen] tables give when a key
// is absent, and what the engine starts with before any configuration is applied. Written once here;
// the configuration record, the engine's settings record and the engine's own state all start from
// these values.
#pragma once

#include <array>
#include <cstdint>

namespace CorvaneV4::widescreen_defaults {

// The immediates that name the screen's width and height in the game's cull tests (241, not 240).
inline constexpr std::array<uint32_t, 2> kScreenWidthImms{320, 321};
inline constexpr std::array<uint32_t, 2> kScreenHeightImms{224, 241};

// The 2D background streamer; these suit the title it was written for.
inline constexpr uint32_t kBg2dLayerBase = 0x800971F8u;
inline constexpr uint32_t kBg2dRingBase = 0x800A21B8u;
inline constexpr uint32_t kBg2dMapSizeAddr = 0x800CD338u;
inline constexpr uint32_t kBg2dLayerStrideAddr = 0x8008EC10u;
inline constexpr uint32_t kBg2dRingCols = 64;
inline constexpr uint32_t kBg2dLayerCount = 3;
inline constexpr uint32_t kBg2dLayerStructStride = 84;
inline constexpr uint32_t kBg2dPacketCap = 1000;

}  // namespace CorvaneV4::widescreen_defaults
