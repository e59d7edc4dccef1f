// The demo's asset files, made at build time by corvane_demo_assets: the cube's texture, the
// picture the MDEC decodes at start, the SPU sample, the XA stream and the CD-DA track. Every
// generator is integer arithmetic only, so the files are the same on every build machine.
#pragma once

#include <cstdint>
#include <vector>

namespace demo_assets {

// The texture: a 32-bit little-endian width and height, then the 15-bit texels row by row.
inline constexpr uint32_t kTextureSize = 64;
std::vector<uint8_t> texture_file();

// The picture: width, height, the count of decode words (32-bit each), a zero word; then the
// 64+64 quantisation bytes (luminance, chrominance), the 64 halfwords of the scale matrix, and the
// decode words (the decode command with 15-bit output first).
inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 240;
std::vector<uint8_t> picture_file();
// The picture before encoding: packed R, G, B bytes, row by row.
std::vector<uint8_t> picture_rgb();

// The SPU sample: SPU ADPCM blocks of 16 bytes, the last one flagged as the end.
inline constexpr uint32_t kSampleRate = 22050;
std::vector<uint8_t> sample_file();

// The XA stream: whole Mode 2 sectors without sync and header (2,336 bytes: the 8-byte subheader,
// the 2,324-byte Form 2 area and 4 bytes left for the EDC the disc writer computes).
inline constexpr uint32_t kXaSectorBytes = 2336;
inline constexpr uint8_t kXaFile = 1;
inline constexpr uint8_t kXaMusicChannel = 0;
inline constexpr uint32_t kXaChannels = 8;      // interleaved one sector each
inline constexpr uint32_t kXaMusicSectors = 64; // sectors of the music channel
std::vector<uint8_t> xa_file();

// The CD-DA track: 44,100 Hz 16-bit little-endian stereo.
inline constexpr uint32_t kCddaSeconds = 8;
std::vector<uint8_t> cdda_file();

// Integer sound building blocks shared by the sound generators.
// A triangle wave of `period` samples (at least 4) and peak `amplitude` at sample index n.
int32_t triangle(uint32_t n, uint32_t period, int32_t amplitude);
// A linear decay from 256 down to 0 over `length` samples.
int32_t decay(uint32_t n, uint32_t length);
int16_t clamp16(int32_t v);

}  // namespace demo_assets
