// Value ranges that game.toml and settings.toml share.
#pragma once

#include <cstdint>

namespace CorvaneV4 {

inline constexpr int64_t kStickAxisMax = 32767;  // dead zones are on a stick axis' scale
inline constexpr int64_t kTamselExtraMax = 60;
inline constexpr int64_t kSupersamplingMax = 4;
inline constexpr int64_t kInterpolationFpsMin = 90;  // 0 follows the display
inline constexpr int64_t kWindowWidthMin = 640;

}  // namespace CorvaneV4
