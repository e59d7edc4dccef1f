// The console pad word (active low: a clear bit is a held button) and the four stick bytes (left x,
// left y, right x, right y; 0x80 at rest).
#pragma once

#include <cstdint>

inline constexpr uint16_t kPadReleased = 0xFFFF;
inline constexpr uint8_t kStickRest = 0x80;
// The d-pad bits of the pad word.
inline constexpr uint16_t kPadDpadBits = 0x00F0;
inline constexpr uint16_t kPadStartBit = 0x0008;
// 1 when the (active-low) pad word holds Start, for the developer's Start traces.
inline int pad_start_pressed(int word) { return (word & kPadStartBit) == 0 ? 1 : 0; }
