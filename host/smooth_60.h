// 60 FPS smoothing of software frames, for games that show each picture for two vblanks: the first
// vblank of a new picture shows the average of the old and the new picture. Main thread only.
#pragma once

#include <cstdint>

// Whether smoothing is on: the shell's setting, then psx_smooth_60fps_set.
bool smooth_60_enabled();
void smooth_60_set_enabled(bool on);

// Smooths the w x h frame in place.
void smooth_60_present(uint32_t* pixels, int w, int h);
// Forgets the previous frame when one is held.
void smooth_60_reset();
bool smooth_60_valid();

// The blend both smoothing and the frame blend use: the mean of two pixels, opaque.
inline uint32_t blend_pixels_half(uint32_t a, uint32_t b)
{
    constexpr uint32_t kHalfMask = 0x7F7F7F;
    constexpr uint32_t kOpaque = 0xFF000000u;
    return (((a >> 1) & kHalfMask) + ((b >> 1) & kHalfMask)) | kOpaque;
}
