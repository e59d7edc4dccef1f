// Movie frames read the way players read them: a 320x240 15-bit frame as 20 strips of one column of
// macroblocks (16 x 240 pixels, 7,680 bytes) through the data port, polling the status before every
// word, while the next frame is written through the data port before the last strip is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/mdec/mdec.h"
#include "tests/mdec/mdec_fixture.h"
#include "tools/fixture/mdec_encoder.h"

namespace mdec_test {
namespace {

inline constexpr int kWidth = 320, kHeight = 240, kSide = 16;
inline constexpr uint32_t kStrips = kWidth / kSide;
inline constexpr uint32_t kStripWords = kSide * kHeight * 2 / 4;
inline constexpr uint32_t kFrameWords = kStrips * kStripWords;
inline constexpr uint32_t kOutputEmpty = 1u << 31;
// Polls of an empty output after which the reader has stalled.
inline constexpr uint32_t kPollsBeforeStall = 1000;

// The decode command words of a 15-bit picture of its own pattern.
std::vector<uint32_t> frame_words(int seed)
{
    std::vector<uint8_t> rgb(3 * kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[3 * (y * kWidth + x)];
            p[0] = uint8_t(seed * 70 + x);
            p[1] = uint8_t(seed * 30 + y);
            p[2] = uint8_t(seed * 50 + x + y);
        }
    return fixture::mdec_decode_command_words(
        fixture::mdec_encode_picture(rgb.data(), kWidth, kHeight, fixture::mdec_quant_table()), false);
}

void write_all(const std::vector<uint32_t>& words)
{
    for (uint32_t w : words)
        mdec_write(kData, w);
}

// One output word once the status shows one, or false when the reader stalls.
bool poll_word(uint32_t* word)
{
    for (uint32_t polls = 0; mdec_read(kStatus) & kOutputEmpty; ++polls)
        if (polls == kPollsBeforeStall)
            return false;
    *word = mdec_read(kData);
    return true;
}

struct Case {
    uint32_t next_at;  // words of the first frame read when the second frame is written
};

// Both frames arrive whole and in order, strip by strip, whenever the second frame is written: at
// the start of the last strip, inside a macroblock of it, inside an earlier strip, or before any
// read. After the last word the output is empty and the decoder idle.
TEST_F(Mdec, FramesReadAsStripsSurviveTheNextFrameWrittenBeforeTheLastStrip)
{
    load_encoder_tables();
    const std::vector<uint32_t> first = frame_words(1), second = frame_words(2);
    std::vector<uint32_t> expected;
    for (const std::vector<uint32_t>* frame : {&first, &second}) {
        write_all(*frame);
        for (uint32_t i = 0; i < kFrameWords; ++i) {
            uint32_t w = 0;
            ASSERT_TRUE(poll_word(&w));
            expected.push_back(w);
        }
    }
    ASSERT_NE(std::vector<uint32_t>(expected.begin(), expected.begin() + kFrameWords),
              std::vector<uint32_t>(expected.begin() + kFrameWords, expected.end()));

    for (const Case& c : {Case{(kStrips - 1) * kStripWords}, Case{(kStrips - 1) * kStripWords + 100},
                          Case{7 * kStripWords + 33}, Case{0}}) {
        mdec_write(kStatus, 0x80000000);
        write_all(first);
        std::vector<uint32_t> read;
        uint32_t strips = 0;
        for (uint32_t strip = 0; strip < 2 * kStrips; ++strip) {
            bool whole = true;
            for (uint32_t i = 0; i < kStripWords && whole; ++i) {
                if (read.size() == c.next_at)
                    write_all(second);
                uint32_t w = 0;
                whole = poll_word(&w);
                if (whole)
                    read.push_back(w);
            }
            if (!whole)
                break;
            ++strips;
        }
        EXPECT_EQ(strips, 2 * kStrips) << "second frame written after " << c.next_at << " words";
        EXPECT_TRUE(read == expected) << "second frame written after " << c.next_at << " words";
        EXPECT_EQ(mdec_read(kStatus) & (7u << 29), kOutputEmpty) << "empty and idle";
    }
}

}  // namespace
}  // namespace mdec_test
