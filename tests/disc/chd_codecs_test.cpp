/*
 * Packs generated hunks of CD frames the way the CHD CD codecs store them and checks that the
 * decoder gives back each byte, including the sync and ECC bytes that the packed form leaves out.
 * sample_hunk builds the frames, encode_hunk strips and packs them with one Packer for the sectors
 * and one for the subcode, and the test compares the decoder's output with the original hunk. Both
 * helpers pick the sector kind from the frame number modulo 4, so a change to one needs the same
 * change in the other. The size of the LZMA dictionary is checked apart, by numbers alone.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <vector>

#include "runtime/disc/chd_codecs.h"
#include "runtime/disc/sector_ecc.h"

namespace {

using PS1::kChdCdFrameSize;
using PS1::kChdCdSubcodeSize;

std::vector<uint8_t> zstd_pack(const uint8_t* data, size_t size)
{
    // The bound is the worst case for this input size, so one call has room enough; the buffer is
    // cut to the real length afterwards.
    std::vector<uint8_t> out(ZSTD_compressBound(size));
    const size_t n = ZSTD_compress(out.data(), out.size(), data, size, 3);
    // The result is either a length or an error code in the same size_t, and ZSTD_isError tells
    // them apart.
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

std::vector<uint8_t> deflate_pack(const uint8_t* data, size_t size)
{
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KiB window: no zlib header and no checksum
    // at the end.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Asked after deflateInit2 because the bound depends on the stream's settings. With this much
    // room a single Z_FINISH call reaches Z_STREAM_END.
    std::vector<uint8_t> out(deflateBound(&z, uLong(size)));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A hunk of whole frames: a Mode 1 sector, a Mode 2 Form 1 sector, a Form 2 sector and audio, each
// with its own subcode.
std::vector<uint8_t> sample_hunk(uint32_t frames)
{
    std::vector<uint8_t> hunk(size_t(frames) * kChdCdFrameSize);
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* s = hunk.data() + size_t(f) * kChdCdFrameSize;
        // The pattern fills the whole frame, so the 96 subcode bytes after the sector keep it
        // whatever the switch writes. The frame number shifts it: byte 4 is 20 >> 2 = 5 in frame 0
        // and 31 >> 2 = 7 in frame 1, so swapped frames would show.
        for (size_t k = 0; k < kChdCdFrameSize; ++k)
            s[k] = uint8_t((k * 5 + f * 11) >> 2);
        // In each data case the finish call comes last, since the codes it writes are computed
        // from the header and data already in place.
        switch (f % 4) {
        case 0:
            sector_write_sync_header(s, 1000 + f, kSectorMode1);
            sector_finish_mode1(s);
            break;
        case 1:
            sector_write_sync_header(s, 1000 + f, kSectorMode2);
            // With the submode byte zero the Form 2 bit is clear in both copies of the subheader,
            // which makes this a Form 1 sector.
            std::memset(s + kSectorSubheaderOffset, 0, kSectorSubheaderSize);
            sector_finish_mode2_form1(s);
            break;
        case 2:
            sector_write_sync_header(s, 1000 + f, kSectorMode2);
            std::memset(s + kSectorSubheaderOffset, 0, kSectorSubheaderSize);
            // The subheader is stored twice in a row, so the Form 2 bit goes into both copies.
            s[kSectorSubheaderSubmode] = s[kSectorSubheaderSubmode + kSectorSubheaderCopySize] = kSubmodeForm2;
            sector_finish_mode2_form2(s);
            break;
        default:
            break;  // audio: the pattern as it stands
        }
    }
    return hunk;
}

using Packer = std::vector<uint8_t> (*)(const uint8_t*, size_t);

// Lays out a hunk as the CD codecs store it: Mode 1 and Form 1 sectors without sync and ECC (and
// marked), then the sector stream's length, the sector stream and the subcode stream.
std::vector<uint8_t> encode_hunk(const std::vector<uint8_t>& hunk, Packer sector_packer, Packer subcode_packer)
{
    // One mark bit for each frame, rounded up to bytes: 8 frames take 1 byte, 27 take 4.
    const size_t frames = hunk.size() / kChdCdFrameSize;
    std::vector<uint8_t> sectors, subcode, marks((frames + 7) / 8, 0);
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* frame = hunk.data() + f * kChdCdFrameSize;
        std::vector<uint8_t> s(frame, frame + kSectorRawSize);
        // Kinds 0 and 1 of sample_hunk. Form 2 sectors have no ECC to rebuild and audio has
        // neither sync nor ECC, so those two go in whole and unmarked.
        if (f % 4 < 2) {
            // Marks run from the lowest bit up: frame 9 sets bit 1 of byte 1.
            marks[f / 8] |= uint8_t(1u << (f % 8));
            // The bytes are cleared, not removed, so each sector keeps its full length and the
            // decoder finds frame f at a fixed place in the stream.
            std::memset(s.data(), 0, kSectorSyncSize);
            std::memset(s.data() + kSectorEccPOffset, 0, kSectorEccPSize + kSectorEccQSize);
        }
        sectors.insert(sectors.end(), s.begin(), s.end());
        subcode.insert(subcode.end(), frame + kSectorRawSize, frame + kChdCdFrameSize);
    }
    const std::vector<uint8_t> a = sector_packer(sectors.data(), sectors.size());
    const std::vector<uint8_t> b = subcode_packer(subcode.data(), subcode.size());
    std::vector<uint8_t> out = marks;
    // The width of the length follows the unpacked hunk size, not the packed one. With 2,448 bytes
    // a frame, 26 frames are 63,648 bytes and take two bytes, while 27 are 66,096 and take three.
    // The high byte comes first.
    if (hunk.size() >= 65536)
        out.push_back(uint8_t(a.size() >> 16));
    out.push_back(uint8_t(a.size() >> 8));
    out.push_back(uint8_t(a.size()));
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// One decoder object goes through a good hunk, three damaged inputs and the good hunk again, so
// state left by a failure would show in the last decode.
TEST(ChdCdCodecs, HunksDecodeWithTheirErrorCodesRegenerated)
{
    struct Case {
        uint32_t codec;
        Packer sectors;
        Packer subcode;
    };
    const Case cases[] = {
        {PS1::kChdCodecCdZstd, zstd_pack, zstd_pack},
        {PS1::kChdCodecCdZlib, deflate_pack, deflate_pack},
    };
    // 8 frames take a two-byte sector stream length, 27 frames (over 64 KiB) a three-byte one.
    for (const uint32_t frames : {8u, 27u})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << frames << " frames, codec " << std::hex << c.codec);
            const std::vector<uint8_t> hunk = sample_hunk(frames);
            const std::vector<uint8_t> packed = encode_hunk(hunk, c.sectors, c.subcode);
            PS1::ChdCdCodecs codecs(uint32_t(hunk.size()));
            ASSERT_TRUE(codecs.ready());
            std::vector<uint8_t> out(hunk.size());
            ASSERT_EQ(codecs.decompress(c.codec, packed.data(), packed.size(), out.data()), PS1::ChdError::None);
            // Compared as a bool so that a mismatch does not print two whole hunks.
            EXPECT_TRUE(out == hunk);
            // Frames 0 to 2 are the three data kinds; frame 3 is audio and has no codes to check.
            for (uint32_t f = 0; f < 3; ++f)
                EXPECT_EQ(sector_check(out.data() + size_t(f) * kChdCdFrameSize), SectorCheck::Ok) << f;

            // Cut streams and a sector stream length past the end fail; the next hunk decodes again.
            EXPECT_EQ(codecs.decompress(c.codec, packed.data(), packed.size() - 3, out.data()),
                      PS1::ChdError::DecompressionFailed);
            std::vector<uint8_t> bad_length = packed;
            // With 8 frames this is byte 1 and the length becomes at least 0xFF00 = 65,280; with
            // 27 it is byte 4 and at least 0xFF0000. Both lie far past the end of the packed data.
            bad_length[(frames + 7) / 8] = 0xFF;  // the length's high byte, after the marks
            EXPECT_EQ(codecs.decompress(c.codec, bad_length.data(), bad_length.size(), out.data()),
                      PS1::ChdError::DecompressionFailed);
            // Two bytes end inside the part before the streams: after half of the length for 8
            // frames, within the four mark bytes for 27.
            EXPECT_EQ(codecs.decompress(c.codec, packed.data(), 2, out.data()), PS1::ChdError::DecompressionFailed);
            // Cleared so that bytes left from the first good decode cannot satisfy the comparison.
            std::fill(out.begin(), out.end(), 0);
            ASSERT_EQ(codecs.decompress(c.codec, packed.data(), packed.size(), out.data()), PS1::ChdError::None);
            EXPECT_TRUE(out == hunk);
        }
}

// The expected sizes are the smallest 2^n or 3 * 2^(n-1) that holds the hunk, up to a cap of 2^26.
// 18,816 is over 16,384 and so gives 24,576, and one byte over 4,096 moves up to 6,144. The size
// passed in counts sector bytes without subcode, hence 2352 and not 2448.
TEST(ChdCdCodecs, LzmaDictionaryFollowsTheHunkSize)
{
    EXPECT_EQ(PS1::chd_cd_lzma_dictionary_size(8 * 2352), 24576u);  // chdman's CD hunks
    EXPECT_EQ(PS1::chd_cd_lzma_dictionary_size(4096), 4096u);
    EXPECT_EQ(PS1::chd_cd_lzma_dictionary_size(4097), 6144u);
    EXPECT_EQ(PS1::chd_cd_lzma_dictionary_size(1u << 27), 1u << 26);
}

}  // namespace
