// The CD codecs of compressed disc images. A CD hunk is whole frames of 2,352 sector bytes and 96
// subcode bytes; each codec compresses the hunk's sectors and its subcode as two streams:
//   cdlz  raw LZMA sectors (properties fixed by the hunk size), deflate subcode
//   cdzl  raw deflate sectors and subcode
//   cdfl  FLAC sectors (CD audio, big-endian samples), deflate subcode
//   cdzs  zstd sectors and subcode
// All but cdfl begin with a bit per frame marking sectors stored without sync and error codes,
// which decoding writes back, then the sector stream's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/disc/chd_header.h"

namespace PS1 {

inline constexpr uint32_t kChdCodecCdLzma = chd_tag('c', 'd', 'l', 'z');
inline constexpr uint32_t kChdCodecCdZlib = chd_tag('c', 'd', 'z', 'l');
inline constexpr uint32_t kChdCodecCdFlac = chd_tag('c', 'd', 'f', 'l');
inline constexpr uint32_t kChdCodecCdZstd = chd_tag('c', 'd', 'z', 's');

inline constexpr uint32_t kChdCdSubcodeSize = 96;
inline constexpr uint32_t kChdCdFrameSize = 2352 + kChdCdSubcodeSize;

bool chd_cd_codec_supported(uint32_t codec);

// The dictionary the sector stream of cdlz is coded with, for `bytes` of sectors: the encoder's
// 64 MiB, cut to the smallest 2 << i or 3 << i (i from 11) that holds the data.
uint32_t chd_cd_lzma_dictionary_size(uint32_t bytes);

// The decoders of the CD codecs with their working buffers, made once per image so that decoding a
// hunk allocates nothing.
class ChdCdCodecs {
public:
    explicit ChdCdCodecs(uint32_t hunk_bytes);
    ~ChdCdCodecs();
    ChdCdCodecs(const ChdCdCodecs&) = delete;
    ChdCdCodecs& operator=(const ChdCdCodecs&) = delete;

    // False when a decoder could not be set up.
    bool ready() const;

    // Decodes one hunk of `codec` from `size` bytes at `src` into the hunk_bytes at `dst`.
    ChdError decompress(uint32_t codec, const uint8_t* src, size_t size, uint8_t* dst);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace PS1
