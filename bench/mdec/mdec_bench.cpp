// Decoding one 320x240 movie frame (300 macroblocks) into 24-bit pixels, as DMA channel 0 delivers
// it in one bulk step and channel 1 drains it. The frame is a picture of our own encoded with the
// fixture encoder: gradients, rings and fine noise, so blocks carry a realistic share of AC codes.
// Target: 2,000 frames per second on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/mdec/mdec.h"
#include "tools/fixture/mdec_encoder.h"

namespace {

// Feeds an emulated decoder in two ways: setup sends its tables word by word through the data
// register, while the timed loop uses the bulk DMA calls. The tables are sent once, after
// mdec_init and before the first decode command, and serve each later frame. Encoder and decoder
// get the same quantisation table, so the coefficients scale back correctly.
inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;
inline constexpr uint32_t kData = 0x1F801820;

// The noise starts from a fixed seed, so each run decodes the same picture.
std::vector<uint8_t> picture()
{
    std::vector<uint8_t> rgb(3 * kWidth * kHeight);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
            const double ring = 60.0 * std::sin(std::sqrt(dx * dx + dy * dy) / 6.0);
            // The top two bits give 0 to 3, so the grain runs from -2 to 1.
            const int grain = int(noise >> 30) - 2;
            uint8_t* p = &rgb[3 * (y * kWidth + x)];
            p[0] = uint8_t(std::clamp(int(100 + ring + x / 4) + grain, 0, 255));
            p[1] = uint8_t(std::clamp(int(120 - ring / 2 + y / 3) + grain, 0, 255));
            p[2] = uint8_t(std::clamp(int(90 + ring / 3 + (x + y) / 6) + grain, 0, 255));
        }
    return rgb;
}

// Packs the halfwords in pairs, the first in the low half: 0x1111, 0x2222 goes out as 0x22221111.
// The count must be even, as the loop reads i + 1 too.
void send(uint32_t command, const std::vector<uint16_t>& halfwords)
{
    mdec_write(kData, command);
    for (size_t i = 0; i < halfwords.size(); i += 2)
        mdec_write(kData, halfwords[i] | (uint32_t(halfwords[i + 1]) << 16));
}

void BM_MdecDecodeFrame24(benchmark::State& state)
{
    mdec_init();
    std::vector<uint16_t> scale;
    for (int16_t v : fixture::mdec_scale_matrix())
        scale.push_back(uint16_t(v));
    send(0x60000000, scale);
    const std::vector<uint8_t> q = fixture::mdec_quant_table();
    std::vector<uint16_t> tables;
    // Bit 0 of the command below announces a colour table after the luminance one, so the same
    // table is packed twice.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < q.size(); i += 2)
            tables.push_back(uint16_t(q[i] | (q[i + 1] << 8)));
    send(0x40000001, tables);

    const std::vector<uint8_t> rgb = picture();
    const std::vector<uint32_t> words = fixture::mdec_decode_command_words(
        fixture::mdec_encode_picture(rgb.data(), kWidth, kHeight, q), true);
    std::vector<uint8_t> stream(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i)
        platform::le_put_u32(&stream[4 * i], words[i]);
    // Four 24-bit pixels fill three words: 320 * 240 * 3 / 4 = 57,600 words.
    std::vector<uint32_t> pixels(kWidth * kHeight * 3 / 4);

    for (auto _ : state) {
        const uint32_t taken = mdec_dma_write_words(stream.data(), uint32_t(words.size()));
        const uint32_t read = mdec_dma_read_words(pixels.data(), uint32_t(pixels.size()));
        benchmark::DoNotOptimize(pixels.data());
        // A short count means this pass did not move one whole frame, so its time would be
        // meaningless.
        if (taken != words.size() || read != pixels.size()) {
            state.SkipWithError("the frame did not decode whole");
            break;
        }
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stream_words"] = double(words.size());
}
BENCHMARK(BM_MdecDecodeFrame24);

}  // namespace
