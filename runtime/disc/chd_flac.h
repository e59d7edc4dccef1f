// The FLAC part of the CD audio codec of compressed disc images: a bare run of FLAC frames (no
// stream header; 44.1 kHz, two channels, 16 bits, fixed block size) decoded into big-endian samples
// through libFLAC, reporting where the frames end so that the data behind them can be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace PS1 {

class ChdFlacDecoder {
public:
    ChdFlacDecoder();
    ~ChdFlacDecoder();
    ChdFlacDecoder(const ChdFlacDecoder&) = delete;
    ChdFlacDecoder& operator=(const ChdFlacDecoder&) = delete;

    // The block size the CD codec encodes `bytes` of samples with: a quarter of the bytes (one
    // stereo sample is four bytes), halved until it is at most 2,048.
    static uint32_t block_size(uint32_t bytes);

    // Decodes exactly `out_bytes` bytes of interleaved stereo samples, each stored big-endian, from
    // the frames at `src`; `*consumed` is the number of bytes the frames took.
    bool decode(const uint8_t* src, size_t size, uint8_t* out, size_t out_bytes, size_t* consumed);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace PS1
