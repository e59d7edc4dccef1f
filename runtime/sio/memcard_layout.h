// The card's layout: its size in bytes and in sectors (frames) of 128 bytes, the save blocks, and the
// blank card.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kMemcardBytes = 131072;
inline constexpr uint32_t kMemcardSectorBytes = 128;
inline constexpr uint32_t kMemcardSectors = 1024;
inline constexpr int kMemcardSaveBlocks = 15;

// Frame (sector) `frame` of a card image.
inline uint8_t* memcard_frame(uint8_t* image, uint32_t frame) { return image + size_t(frame) * kMemcardSectorBytes; }

int memcard_format(uint8_t* image);
