/*
 * Decodes a bare run of FLAC frames by showing libFLAC a complete stream: a header built in
 * memory, then the caller's bytes. Each decode call resets the cursors in the shared Impl and
 * steps the decoder; libFLAC pulls input through read and hands samples to write, and both advance
 * those cursors. The tell callback lets libFLAC work out where the last frame ended, which becomes
 * the consumed count. The libFLAC decoder outlives a call, so calls on one object must not
 * overlap.
 */
#include "runtime/disc/chd_flac.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

namespace PS1 {

namespace {

constexpr uint32_t kCdSampleRate = 44100;
constexpr uint32_t kCdChannels = 2;
constexpr uint32_t kCdSampleBits = 16;
constexpr uint32_t kCdStereoSampleBytes = 4;
constexpr uint32_t kBlockSizeLimit = 2048;

// The stream header the frames are decoded behind: the marker, then a last-block STREAMINFO of
// 34 bytes with the fixed block size, unknown frame sizes, the CD format and an unknown length.
constexpr size_t kStreamInfoBytes = 34;
constexpr size_t kStreamHeaderBytes = 4 + 4 + kStreamInfoBytes;
constexpr uint8_t kLastStreamInfoBlock = 0x80;

}  // namespace

// Its address is registered with libFLAC as callback data, so it must not move while a decoder
// exists; the owner keeps it on the heap.
struct ChdFlacDecoder::Impl {
    FLAC__StreamDecoder* decoder = nullptr;
    uint8_t header[kStreamHeaderBytes] = {};
    // The stream being fed: the header, then the caller's frames.
    const uint8_t* src = nullptr;
    size_t src_size = 0;
    size_t position = 0;  // in the header and frames together
    // Where decoded samples go.
    uint8_t* out = nullptr;
    size_t out_size = 0;
    size_t out_fill = 0;
    bool failed = false;

    // Leaves the decoder null on failure, so a later decode call tries again. The tell callback is
    // needed for the end position to be found.
    bool create()
    {
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return false;
        if (FLAC__stream_decoder_init_stream(decoder, read, nullptr, tell, nullptr, nullptr, write, nullptr, error,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            FLAC__stream_decoder_delete(decoder);
            decoder = nullptr;
            return false;
        }
        return true;
    }

    void release()
    {
        if (decoder == nullptr)
            return;
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
        decoder = nullptr;
    }

    size_t stream_size() const { return kStreamHeaderBytes + src_size; }

    void build_header(uint32_t block)
    {
        std::memset(header, 0, sizeof header);
        std::memcpy(header, "fLaC", 4);
        header[4] = kLastStreamInfoBlock;
        // The block length is a 24-bit big-endian field whose two upper bytes stay zero from the
        // memset.
        header[7] = uint8_t(kStreamInfoBytes);
        uint8_t* info = header + 8;
        // Minimum and maximum block size are written alike, which declares a fixed size: 1,176
        // samples give the bytes 04 98 04 98.
        info[0] = uint8_t(block >> 8);
        info[1] = uint8_t(block);
        info[2] = uint8_t(block >> 8);
        info[3] = uint8_t(block);
        // Sample rate (20 bits), channels - 1 (3 bits), bits per sample - 1 (5 bits), sample count (36 bits).
        const uint64_t format = (uint64_t(kCdSampleRate) << 44) | (uint64_t(kCdChannels - 1) << 41) |
                                (uint64_t(kCdSampleBits - 1) << 36);
        // The CD format comes out as 0A C4 42 F0 and four zero bytes. The six bytes before it
        // (frame sizes) and the sixteen after it (MD5) stay zero, which FLAC takes as unknown.
        for (int i = 0; i < 8; ++i)
            info[10 + i] = uint8_t(format >> (56 - 8 * i));
    }

    // On entry `*bytes` is the room in the buffer, on return the amount supplied. One call can
    // cross from the header into the frames, hence the loop.
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* data)
    {
        Impl& s = *static_cast<Impl*>(data);
        size_t n = 0;
        while (n < *bytes && s.position < s.stream_size()) {
            if (s.position < kStreamHeaderBytes) {
                const size_t take = std::min(*bytes - n, kStreamHeaderBytes - s.position);
                std::memcpy(buffer + n, s.header + s.position, take);
                n += take;
                s.position += take;
            } else {
                const size_t at = s.position - kStreamHeaderBytes;
                const size_t take = std::min(*bytes - n, s.src_size - at);
                std::memcpy(buffer + n, s.src + at, take);
                n += take;
                s.position += take;
            }
        }
        *bytes = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    // libFLAC subtracts the bytes it has buffered but not yet used from this offset, so the
    // position handed out may run ahead of the frame end.
    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = static_cast<Impl*>(data)->position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const channels[], void* data)
    {
        Impl& s = *static_cast<Impl*>(data);
        const uint32_t samples = frame->header.blocksize;
        // The room left never wraps, since out_fill grows only by amounts that passed this check.
        // A frame that would overshoot the output is refused whole, not cut.
        if (frame->header.channels != kCdChannels || frame->header.bits_per_sample != kCdSampleBits ||
            size_t(samples) * kCdStereoSampleBytes > s.out_size - s.out_fill) {
            s.failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        uint8_t* p = s.out + s.out_fill;
        for (uint32_t i = 0; i < samples; ++i)
            for (uint32_t c = 0; c < kCdChannels; ++c) {
                // The unsigned conversion makes the shifts well defined for negative samples: -2
                // is stored as FF FE.
                const uint32_t v = uint32_t(channels[c][i]);
                *p++ = uint8_t(v >> 8);
                *p++ = uint8_t(v);
            }
        s.out_fill += size_t(samples) * kCdStereoSampleBytes;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // libFLAC may resynchronise and carry on after an error; the flag makes the whole run fail
    // instead of leaving a gap in the samples.
    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        static_cast<Impl*>(data)->failed = true;
    }
};

ChdFlacDecoder::ChdFlacDecoder() : impl_(std::make_unique<Impl>()) {}

// Impl has no destructor of its own, so the libFLAC decoder has to be released here.
ChdFlacDecoder::~ChdFlacDecoder() { impl_->release(); }

uint32_t ChdFlacDecoder::block_size(uint32_t bytes)
{
    uint32_t block = bytes / kCdStereoSampleBytes;
    // For 18,816 bytes: 4,704 samples, halved to 2,352 and then to 1,176.
    while (block > kBlockSizeLimit)
        block /= 2;
    return block;
}

bool ChdFlacDecoder::decode(const uint8_t* src, size_t size, uint8_t* out, size_t out_bytes, size_t* consumed)
{
    Impl& s = *impl_;
    if (out_bytes == 0 || out_bytes % kCdStereoSampleBytes != 0)
        return false;
    s.build_header(block_size(uint32_t(out_bytes)));
    s.src = src;
    s.src_size = size;
    // A new or reset decoder expects the stream header first, so the input goes back to its start.
    s.position = 0;
    s.out = out;
    s.out_size = out_bytes;
    s.out_fill = 0;
    s.failed = false;

    // The decoder is set up once and reset for every run of frames, which keeps its buffers; one
    // that will not reset (after an aborted run) is made anew.
    if (s.decoder != nullptr && !FLAC__stream_decoder_reset(s.decoder))
        s.release();
    if (s.decoder == nullptr && !s.create())
        return false;

    // The first step consumes the built header and yields no samples. Stopping once the output is
    // full keeps the data behind the frames from being decoded as audio.
    while (s.out_fill < s.out_size && !s.failed) {
        if (!FLAC__stream_decoder_process_single(s.decoder))
            break;
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(s.decoder);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            break;
    }
    FLAC__uint64 end = 0;
    // The position counts the 42 header bytes, so an end of 1,042 means 1,000 bytes of frames. On
    // failure `*consumed` is left alone, though `out` may already be partly written.
    const bool ok = !s.failed && s.out_fill == s.out_size &&
                    FLAC__stream_decoder_get_decode_position(s.decoder, &end) &&
                    end >= kStreamHeaderBytes && end - kStreamHeaderBytes <= size;
    if (ok)
        *consumed = size_t(end - kStreamHeaderBytes);
    return ok;
}

}  // namespace PS1
