/*
 * Reads a CHD image hunk by hunk. open parses the header, turns away images it cannot decode,
 * prepares the codecs if the image is compressed and loads the hunk map; read_hunk then finds a
 * hunk through that map and stores, clears or decodes its bytes. metadata walks a separate linked
 * list in the file. A failure in open ends in close, so no half-loaded state remains. Compressed
 * hunks pass through one shared buffer and one set of decoders, so calls to read_hunk must not
 * overlap.
 */
#include "runtime/disc/chd_file.h"

#include <cstring>

#include "platform/byte_io.h"
#include "runtime/disc/chd_codecs.h"
#include "runtime/disc/crc16.h"

namespace PS1 {

namespace {

// A metadata entry: tag, flags, 24-bit data length, position of the next entry (0: the last).
constexpr size_t kMetaEntryHeaderSize = 16;
// The tag takes bytes 0 to 3 and the flags byte 4.
constexpr size_t kMetaLengthOffset = 5;
constexpr size_t kMetaNextOffset = 8;

}  // namespace

ChdFile::ChdFile() = default;
ChdFile::~ChdFile() { close(); }

void ChdFile::close()
{
    file_.close();
    file_size_ = 0;
    header_ = ChdHeader{};
    map_.clear();
    compressed_.clear();
    codecs_.reset();
}

ChdError ChdFile::open(const std::string& path)
{
    close();
    if (!file_.open(path) || file_.size() < 0) {
        close();
        return ChdError::FileNotFound;
    }
    file_size_ = uint64_t(file_.size());

    uint8_t raw[kChdV5HeaderSize] = {};
    // A file shorter than the header is read as far as it goes, and the parser is told how many
    // bytes are real.
    const size_t have = file_size_ < kChdV5HeaderSize ? size_t(file_size_) : kChdV5HeaderSize;
    ChdError error = read_at(0, raw, have) ? chd_parse_header(raw, have, &header_) : ChdError::ReadFailed;
    // From here each step runs only while error is None, so the first failure is the one returned.
    if (error == ChdError::None && header_.has_parent)
        error = ChdError::RequiresParent;
    for (size_t i = 0; error == ChdError::None && i < kChdCodecSlots; ++i)
        if (header_.codecs[i] != 0 && !chd_cd_codec_supported(header_.codecs[i]))
            error = ChdError::UnsupportedCodec;
    if (error == ChdError::None && header_.compressed()) {
        codecs_ = std::make_unique<ChdCdCodecs>(header_.hunk_bytes);
        if (!codecs_->ready())
            error = ChdError::InvalidFile;
        // One hunk's size is also the limit read_hunk sets on the length of a compressed hunk.
        compressed_.resize(header_.hunk_bytes);
    }
    if (error == ChdError::None)
        error = read_map();
    if (error != ChdError::None)
        close();
    return error;
}

ChdError ChdFile::read_map()
{
    if (!header_.compressed()) {
        const uint64_t raw_size = uint64_t(header_.hunk_count) * kChdRawMapEntrySize;
        // Comparing with what is left after map_offset avoids a sum that could overflow, and doing
        // it before the allocation keeps the table no larger than the file.
        if (header_.map_offset > file_size_ || raw_size > file_size_ - header_.map_offset)
            return ChdError::InvalidMap;
        std::vector<uint8_t> raw(raw_size);
        if (!read_at(header_.map_offset, raw.data(), raw.size()))
            return ChdError::InvalidMap;
        return chd_decode_raw_map(header_, raw.data(), raw.size(), &map_);
    }
    uint8_t head[kChdMapHeaderSize];
    if (!read_at(header_.map_offset, head, sizeof head))
        return ChdError::InvalidMap;
    const ChdCompressedMapHeader map = chd_parse_map_header(head);
    if (map.map_bytes > file_size_)
        return ChdError::InvalidMap;
    std::vector<uint8_t> coded(map.map_bytes);
    if (!read_at(header_.map_offset + kChdMapHeaderSize, coded.data(), coded.size()))
        return ChdError::InvalidMap;
    return chd_decode_compressed_map(header_, map, coded.data(), coded.size(), &map_);
}

ChdError ChdFile::metadata(uint32_t tag, uint32_t index, std::vector<uint8_t>* data) const
{
    if (!is_open())
        return ChdError::MetadataNotFound;
    // Every entry takes at least its header, so a list longer than this has a loop.
    const uint64_t max_entries = file_size_ / kMetaEntryHeaderSize;
    // A position of 0 ends the list, so an image whose meta_offset is 0 has no metadata.
    uint64_t at = header_.meta_offset;
    for (uint64_t seen = 0; at != 0 && seen < max_entries; ++seen) {
        uint8_t head[kMetaEntryHeaderSize];
        if (!read_at(at, head, sizeof head))
            return ChdError::ReadFailed;
        const uint32_t length = platform::be_get_u24(head + kMetaLengthOffset);
        // index counts down only on entries whose tag matches: with tags A, B, A, asking for A at
        // index 1 gives the third entry.
        if (platform::be_get_u32(head) == tag && index-- == 0) {
            data->resize(length);
            return read_at(at + kMetaEntryHeaderSize, data->data(), length) ? ChdError::None : ChdError::ReadFailed;
        }
        at = platform::be_get_u64(head + kMetaNextOffset);
    }
    return ChdError::MetadataNotFound;
}

ChdError ChdFile::read_hunk(uint32_t hunk, uint8_t* out)
{
    if (!is_open() || hunk >= map_.size())
        return ChdError::HunkOutOfRange;
    // A self reference names an earlier hunk with the same bytes; following only backward
    // references ends every chain.
    while (map_[hunk].kind == ChdHunkKind::Self) {
        // For this kind offset is a hunk number, not a file position. If hunk 9 names 4 and 4
        // names 1, the bytes and the checksum used are those of hunk 1.
        const uint64_t earlier = map_[hunk].offset;
        if (earlier >= hunk)
            return ChdError::InvalidMap;
        hunk = uint32_t(earlier);
    }
    const ChdMapEntry& e = map_[hunk];
    const uint32_t size = header_.hunk_bytes;
    switch (e.kind) {
    case ChdHunkKind::Zero:
        std::memset(out, 0, size);
        return ChdError::None;
    // This kind has no checksum to compare, so it returns here instead of going on to the check at
    // the end.
    case ChdHunkKind::StoredNoCrc:
        return read_at(e.offset, out, size) ? ChdError::None : ChdError::ReadFailed;
    case ChdHunkKind::Stored:
        if (!read_at(e.offset, out, size))
            return ChdError::ReadFailed;
        break;
    case ChdHunkKind::Parent:
        return ChdError::RequiresParent;
    case ChdHunkKind::Self:
        break;  // resolved above
    default: {
        // The remaining kinds are the numbers of the header's codec slots. A slot of 0 names no
        // codec, and a length above the buffer's size would read past its end.
        const uint32_t codec = header_.codecs[size_t(e.kind)];
        if (codec == 0 || e.length > compressed_.size())
            return ChdError::DecompressionFailed;
        if (!read_at(e.offset, compressed_.data(), e.length))
            return ChdError::ReadFailed;
        const ChdError error = codecs_->decompress(codec, compressed_.data(), e.length, out);
        if (error != ChdError::None)
            return error;
        break;
    }
    }
    // The checksum covers the decoded hunk, including sync and error codes that decompress wrote
    // back. On a mismatch out already holds the bytes, so the caller must go by the result.
    return crc16_ccitt_update(kCrc16CcittInitial, out, size) == e.crc ? ChdError::None : ChdError::HunkCrcMismatch;
}

}  // namespace PS1
