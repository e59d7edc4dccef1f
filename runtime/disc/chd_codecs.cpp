/*
 * Decodes a compressed CD hunk in two halves, sectors and subcode, each into its own buffer, then
 * weaves them into whole frames at the destination. decompress chooses the decoders by codec tag
 * and cuts the input into the two streams; the helpers ending in _exact accept a stream only when
 * it fills its buffer completely. The destination is written only after both streams have decoded,
 * so a failed hunk leaves it untouched. Buffers and library contexts are reused from hunk to hunk,
 * so one object must not decode on two threads at once.
 */
#include "runtime/disc/chd_codecs.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/disc/chd_flac.h"
#include "runtime/disc/sector_ecc.h"

namespace PS1 {

namespace {

constexpr uint32_t kLzmaEncoderDictionary = 1u << 26;
constexpr int kLzmaFirstDictionaryShift = 11;
constexpr int kLzmaLastDictionaryShift = 30;
constexpr uint32_t kLzmaLiteralContextBits = 3;
constexpr uint32_t kLzmaLiteralPositionBits = 0;
constexpr uint32_t kLzmaPositionBits = 2;
// Sector stream lengths take three bytes once a hunk no longer fits two.
constexpr uint32_t kShortLengthLimit = 65536;
// A negative value tells zlib that the data is raw deflate, without the zlib header and checksum.
constexpr int kRawDeflateWindowBits = -15;

}  // namespace

bool chd_cd_codec_supported(uint32_t codec)
{
    return codec == kChdCodecCdLzma || codec == kChdCodecCdZlib || codec == kChdCodecCdFlac || codec == kChdCodecCdZstd;
}

uint32_t chd_cd_lzma_dictionary_size(uint32_t bytes)
{
    if (kLzmaEncoderDictionary <= bytes)
        return kLzmaEncoderDictionary;
    // The candidates rise steadily, as 3 << i lies between 2 << i and 2 << (i + 1), so the first
    // that fits is the smallest. Eight frames have 18,816 sector bytes: 2 << 13 is 16,384 and too
    // small, so the result is 3 << 13, or 24,576.
    for (int i = kLzmaFirstDictionaryShift; i <= kLzmaLastDictionaryShift; ++i) {
        if (bytes <= (2u << i))
            return 2u << i;
        if (bytes <= (3u << i))
            return 3u << i;
    }
    return kLzmaEncoderDictionary;
}

struct ChdCdCodecs::Impl {
    uint32_t hunk_bytes;
    uint32_t frames;
    std::vector<uint8_t> sectors;  // frames × 2,352: the decoded sector stream
    std::vector<uint8_t> subcode;  // frames × 96
    z_stream inflater{};
    bool inflater_ready = false;
    lzma_stream lzma = LZMA_STREAM_INIT;
    lzma_options_lzma lzma_options{};
    ZSTD_DCtx* zstd = nullptr;
    ChdFlacDecoder flac;

    // The frame count rounds down, so a hunk size that is not whole frames still constructs;
    // ready() is what turns it away.
    explicit Impl(uint32_t hunk)
        : hunk_bytes(hunk), frames(hunk / kChdCdFrameSize), sectors(size_t(frames) * kSectorRawSize),
          subcode(size_t(frames) * kChdCdSubcodeSize)
    {
        inflater_ready = inflateInit2(&inflater, kRawDeflateWindowBits) == Z_OK;
        zstd = ZSTD_createDCtx();
        // Raw LZMA data carries no properties of its own, so the decoder has to be given the same
        // values the encoder used.
        lzma_options.dict_size = chd_cd_lzma_dictionary_size(uint32_t(sectors.size()));
        lzma_options.lc = kLzmaLiteralContextBits;
        lzma_options.lp = kLzmaLiteralPositionBits;
        lzma_options.pb = kLzmaPositionBits;
        lzma_options.ext_flags = 0;  // no end marker: the stream ends after exactly the sectors
        lzma_options.ext_size_low = uint32_t(sectors.size());
        lzma_options.ext_size_high = 0;
    }

    ~Impl()
    {
        if (inflater_ready)
            inflateEnd(&inflater);
        lzma_end(&lzma);
        ZSTD_freeDCtx(zstd);
    }

    bool inflate_exact(const uint8_t* src, size_t size, uint8_t* dst, size_t dst_size)
    {
        // The reset keeps zlib's allocated state and sets total_out back to 0, which the check at
        // the end relies on.
        if (inflateReset(&inflater) != Z_OK)
            return false;
        inflater.next_in = const_cast<Bytef*>(src);
        inflater.avail_in = uInt(size);
        inflater.next_out = dst;
        inflater.avail_out = uInt(dst_size);
        const int result = inflate(&inflater, Z_FINISH);
        // zlib may report Z_OK or Z_BUF_ERROR when the output fills before it has seen the end of
        // the stream. The byte count decides: a stream that is cut short leaves total_out below
        // dst_size.
        return (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR) && inflater.total_out == dst_size;
    }

    bool lzma_exact(const uint8_t* src, size_t size, uint8_t* dst, size_t dst_size)
    {
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &lzma_options}, {LZMA_VLI_UNKNOWN, nullptr}};
        // Setting up the decoder again on the same lzma_stream is allowed without lzma_end and
        // starts each hunk afresh.
        if (lzma_raw_decoder(&lzma, filters) != LZMA_OK)
            return false;
        lzma.next_in = src;
        lzma.avail_in = size;
        lzma.next_out = dst;
        lzma.avail_out = dst_size;
        const lzma_ret result = lzma_code(&lzma, LZMA_FINISH);
        // LZMA_OK is enough here, because a full output buffer means all the sectors have arrived.
        return (result == LZMA_STREAM_END || result == LZMA_OK) && lzma.avail_out == 0;
    }

    bool zstd_exact(const uint8_t* src, size_t size, uint8_t* dst, size_t dst_size)
    {
        const size_t result = ZSTD_decompressDCtx(zstd, dst, dst_size, src, size);
        return !ZSTD_isError(result) && result == dst_size;
    }

    // The sector stream of cdlz, cdzl or cdzs.
    bool decode_sectors(uint32_t codec, const uint8_t* src, size_t size)
    {
        if (codec == kChdCodecCdLzma)
            return lzma_exact(src, size, sectors.data(), sectors.size());
        if (codec == kChdCodecCdZlib)
            return inflate_exact(src, size, sectors.data(), sectors.size());
        return zstd_exact(src, size, sectors.data(), sectors.size());
    }

    bool decode_subcode(uint32_t codec, const uint8_t* src, size_t size)
    {
        if (codec == kChdCodecCdZstd)
            return zstd_exact(src, size, subcode.data(), subcode.size());
        return inflate_exact(src, size, subcode.data(), subcode.size());
    }

    // Interleaves sectors and subcode into whole frames.
    void assemble(uint8_t* dst) const
    {
        // Frame f begins at f × 2,448, so frame 2 starts at byte 4,896 with its sector and has its
        // subcode at 7,248.
        for (uint32_t f = 0; f < frames; ++f) {
            uint8_t* frame = dst + size_t(f) * kChdCdFrameSize;
            std::memcpy(frame, sectors.data() + size_t(f) * kSectorRawSize, kSectorRawSize);
            std::memcpy(frame + kSectorRawSize, subcode.data() + size_t(f) * kChdCdSubcodeSize, kChdCdSubcodeSize);
        }
    }
};

ChdCdCodecs::ChdCdCodecs(uint32_t hunk_bytes) : impl_(std::make_unique<Impl>(hunk_bytes)) {}
ChdCdCodecs::~ChdCdCodecs() = default;

bool ChdCdCodecs::ready() const
{
    return impl_->inflater_ready && impl_->zstd != nullptr && impl_->frames > 0 &&
           impl_->hunk_bytes % kChdCdFrameSize == 0;
}

ChdError ChdCdCodecs::decompress(uint32_t codec, const uint8_t* src, size_t size, uint8_t* dst)
{
    Impl& s = *impl_;
    if (!ready() || !chd_cd_codec_supported(codec))
        return ChdError::UnsupportedCodec;

    // cdfl stores no length in front. The FLAC decoder reports in used how many bytes it took, and
    // the subcode starts right there, so the sectors must be decoded first.
    if (codec == kChdCodecCdFlac) {
        size_t used = 0;
        if (!s.flac.decode(src, size, s.sectors.data(), s.sectors.size(), &used) ||
            !s.decode_subcode(codec, src + used, size - used))
            return ChdError::DecompressionFailed;
        s.assemble(dst);
        return ChdError::None;
    }

    // Eight frames need one byte of marks and nine need two. A hunk of eight frames is 19,584
    // bytes, so its length field takes two bytes and the sector stream starts at offset 3.
    const size_t ecc_bytes = (s.frames + 7) / 8;
    const size_t length_bytes = s.hunk_bytes < kShortLengthLimit ? 2 : 3;
    const size_t header = ecc_bytes + length_bytes;
    if (size < header)
        return ChdError::DecompressionFailed;
    const size_t sector_stream = size_t(platform::be_get_uint(src + ecc_bytes, length_bytes));
    // size is at least header by now, so the subtraction cannot wrap, and the check keeps both
    // streams inside the input. Whatever follows the sector stream is the subcode.
    if (sector_stream > size - header || !s.decode_sectors(codec, src + header, sector_stream) ||
        !s.decode_subcode(codec, src + header + sector_stream, size - header - sector_stream))
        return ChdError::DecompressionFailed;
    s.assemble(dst);

    // Sectors stored without their sync and error codes get them back. The header takes part in
    // the codes as stored in Mode 1 and as zeros in Mode 2.
    for (uint32_t f = 0; f < s.frames; ++f) {
        // Marks run from the lowest bit up: frame 10 is bit 2 of byte 1. The repair works on the
        // assembled frames, so it has to come after assemble, which would otherwise overwrite it.
        if ((src[f / 8] & (1u << (f % 8))) == 0)
            continue;
        uint8_t* sector = dst + size_t(f) * kChdCdFrameSize;
        std::memcpy(sector, kSectorSync, kSectorSyncSize);
        sector_ecc_generate(sector, sector[kSectorModeOffset] == kSectorMode2 ? SectorEccAddress::Zeroed
                                                                               : SectorEccAddress::AsStored);
    }
    return ChdError::None;
}

}  // namespace PS1
