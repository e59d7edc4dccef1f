// A freshly initialised decoder, and streams fed through its data port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mdec_test {

inline constexpr uint32_t kData = 0x1F801820;
inline constexpr uint32_t kStatus = 0x1F801824;
inline constexpr uint32_t kDecode15 = 0x38000000;  // decode, 15-bit output
inline constexpr uint32_t kDecode24 = 0x30000000;
inline constexpr uint32_t kDecodeMono8 = 0x28000000;
inline constexpr uint16_t kEnd = 0xFE00;

// When set, the kernels' self-test reports a difference.
extern bool g_selftest_fails;

class Mdec : public ::testing::Test {
public:
    void SetUp() override;

    // Sends the command word, then the halfwords as words (low half first; an odd count is padded
    // with an end code).
    static void send(uint32_t command, const std::vector<uint16_t>& halfwords);
    static std::vector<uint16_t> words_as_halfwords(const std::vector<uint32_t>& words);
    // The output read as DMA1 reads it until none is pending (colour macroblocks row by row).
    static std::vector<uint8_t> drain();
    // The output read through the data port until the status shows none pending (colour
    // macroblocks as their four 8x8 blocks).
    static std::vector<uint8_t> drain_port();
    // The fixture encoder's scale matrix and quantisation tables, sent through the data port.
    static void load_encoder_tables();
    // Six DC-only blocks (Cr, Cb, Y1-Y4) with the given DC words.
    static std::vector<uint16_t> dc_macroblock(uint16_t cr, uint16_t cb, uint16_t y);
};

}  // namespace mdec_test
