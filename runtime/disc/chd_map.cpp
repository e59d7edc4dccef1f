/*
 * Rebuilds the list of hunk locations from either form of the map. The coded form is read in two
 * passes over one bit reader: decode_kinds first expands a symbol for every hunk, then
 * chd_decode_compressed_map reads the fields each kind needs from the bits that follow. File
 * offsets are not stored there but summed from the lengths, and the CRC is taken over the rebuilt
 * entries. The raw form is a plain table of positions and needs neither pass.
 */
#include "runtime/disc/chd_map.h"

#include "platform/byte_io.h"
#include "runtime/disc/chd_huffman.h"
#include "runtime/disc/crc16.h"

namespace PS1 {

namespace {

// The symbols of the coded map's first pass: the stored kinds, then run-lengths and the short
// forms of references.
enum MapSymbol : int {
    kSymbolCodec0 = 0,
    kSymbolCodec3 = 3,
    kSymbolStored = 4,
    kSymbolSelf = 5,
    kSymbolParent = 6,
    kSymbolRleSmall = 7,   // repeat the last kind 2 + the next symbol times
    kSymbolRleLarge = 8,   // repeat it 2 + 16 + the next two symbols (high, low nibble) times
    kSymbolSelf0 = 9,      // the same hunk as the last self reference
    kSymbolSelf1 = 10,     // the hunk after the last self reference
    kSymbolParentSelf = 11,  // the parent's unit at this hunk's own position
    kSymbolParent0 = 12,   // the same unit as the last parent reference
    kSymbolParent1 = 13,   // the unit one hunk after the last parent reference
    // The code table carries a length for each of 16 symbols, though 14 and 15 have no meaning and
    // are refused when decoded.
    kMapSymbols = 16,
};
constexpr int kMapCodeBits = 8;
constexpr int kRleSmallBase = 2;
constexpr int kRleLargeBase = 2 + 16;
constexpr int kNibbleBits = 4;
constexpr int kHunkCrcBits = 16;
constexpr int kMaxFieldBits = 32;
constexpr size_t kEntryCrcBytes = 12;

// Feeds one entry to the map CRC in the file's 12-byte form: kind, 24-bit length, 48-bit offset, CRC.
uint16_t crc_entry(uint16_t crc, uint8_t kind, const ChdMapEntry& e)
{
    uint8_t b[kEntryCrcBytes] = {kind,
                                 uint8_t(e.length >> 16),
                                 uint8_t(e.length >> 8),
                                 uint8_t(e.length),
                                 uint8_t(e.offset >> 40),
                                 uint8_t(e.offset >> 32),
                                 uint8_t(e.offset >> 24),
                                 uint8_t(e.offset >> 16),
                                 uint8_t(e.offset >> 8),
                                 uint8_t(e.offset),
                                 uint8_t(e.crc >> 8),
                                 uint8_t(e.crc)};
    return crc16_ccitt_update(crc, b, sizeof b);
}

// First pass: one symbol per hunk, run-lengths expanded.
bool decode_kinds(ChdBitReader& bits, uint32_t hunks, std::vector<uint8_t>* kinds)
{
    ChdHuffmanDecoder decoder(kMapSymbols, kMapCodeBits);
    if (!decoder.import_tree_rle(bits))
        return false;
    kinds->assign(hunks, 0);
    // A run that comes before any kind therefore repeats codec 0.
    uint8_t last = 0;
    int repeat = 0;
    for (uint32_t hunk = 0; hunk < hunks; ++hunk) {
        // A run reaching past the last hunk is cut off by the loop's end and is not an error.
        if (repeat > 0) {
            (*kinds)[hunk] = last;
            --repeat;
            continue;
        }
        const int symbol = decoder.decode_one(bits);
        if (symbol < 0 || symbol >= kSymbolParent1 + 1)
            return false;
        if (symbol == kSymbolRleSmall) {
            const int n = decoder.decode_one(bits);
            if (n < 0)
                return false;
            // A following symbol of 3 gives 5 more hunks, 6 with this one. The most this form
            // covers is 18 hunks.
            repeat = kRleSmallBase + n;
        } else if (symbol == kSymbolRleLarge) {
            const int high = decoder.decode_one(bits);
            const int low = decoder.decode_one(bits);
            if (high < 0 || low < 0)
                return false;
            // Nibbles 1 and 2 give 18 + 16 + 2 = 36 more hunks, 37 with this one. The least is 19,
            // just above the reach of the small form.
            repeat = kRleLargeBase + (high << kNibbleBits) + low;
        } else {
            last = uint8_t(symbol);
            (*kinds)[hunk] = last;
            continue;
        }
        // The run starts at this hunk and covers `repeat` more.
        (*kinds)[hunk] = last;
    }
    // Bits past the end read as zero and can pass for valid codes, so a truncated map is caught
    // here.
    return !bits.overrun();
}

}  // namespace

// The 48-bit offset fills bytes 4 to 9, which puts the CRC at byte 10; the last byte is not read.
ChdCompressedMapHeader chd_parse_map_header(const uint8_t bytes[kChdMapHeaderSize])
{
    ChdCompressedMapHeader m;
    m.map_bytes = platform::be_get_u32(bytes);
    m.first_offset = platform::be_get_u48(bytes + 4);
    m.crc = platform::be_get_u16(bytes + 10);
    m.length_bits = bytes[12];
    m.self_bits = bytes[13];
    m.parent_bits = bytes[14];
    return m;
}

ChdError chd_decode_compressed_map(const ChdHeader& header, const ChdCompressedMapHeader& map, const uint8_t* coded,
                                   size_t coded_size, std::vector<ChdMapEntry>* entries)
{
    // The widths come from single bytes in the file and may be up to 255, while the bit reader
    // returns at most 32 bits.
    if (map.length_bits > kMaxFieldBits || map.self_bits > kMaxFieldBits || map.parent_bits > kMaxFieldBits)
        return ChdError::InvalidMap;
    ChdBitReader bits(coded, coded_size);
    std::vector<uint8_t> kinds;
    if (!decode_kinds(bits, header.hunk_count, &kinds))
        return ChdError::InvalidMap;

    // Second pass: each kind's fields, in hunk order.
    entries->assign(header.hunk_count, ChdMapEntry{});
    // Exact, as chd_parse_header accepts only hunks of whole units: 19,584 / 2,448 = 8.
    const uint64_t units_per_hunk = header.hunk_bytes / header.unit_bytes;
    // Only hunks with data of their own advance this. With a first offset of 1,000 and lengths 500
    // and 700, the hunks start at 1,000 and 1,500 and the next at 2,200.
    uint64_t position = map.first_offset;
    uint64_t last_self = 0, last_parent = 0;
    uint16_t crc = kCrc16CcittInitial;
    for (uint32_t hunk = 0; hunk < header.hunk_count; ++hunk) {
        ChdMapEntry& e = (*entries)[hunk];
        int kind = kinds[hunk];
        switch (kind) {
        case kSymbolStored:
            e.kind = ChdHunkKind::Stored;
            e.offset = position;
            // The length is implied by the kind, so only a CRC is read from the bits.
            e.length = header.hunk_bytes;
            e.crc = uint16_t(bits.read(kHunkCrcBits));
            position += e.length;
            break;
        case kSymbolSelf:
            e.kind = ChdHunkKind::Self;
            // Remembered as the base for the short forms; length and CRC stay zero for references.
            e.offset = last_self = bits.read(map.self_bits);
            break;
        case kSymbolParent:
            e.kind = ChdHunkKind::Parent;
            e.offset = last_parent = bits.read(map.parent_bits);
            break;
        // Steps first, then shares the code below: after a reference to hunk 7, two of these in a
        // row give 8 and 9.
        case kSymbolSelf1:
            ++last_self;
            [[fallthrough]];
        case kSymbolSelf0:
            kind = kSymbolSelf;
            e.kind = ChdHunkKind::Self;
            e.offset = last_self;
            break;
        case kSymbolParentSelf:
            kind = kSymbolParent;
            e.kind = ChdHunkKind::Parent;
            // Hunk 10 with 8 units per hunk refers to unit 80. It also becomes the last reference,
            // so a kSymbolParent1 after it gives 88.
            e.offset = last_parent = uint64_t(hunk) * units_per_hunk;
            break;
        case kSymbolParent1:
            last_parent += units_per_hunk;
            [[fallthrough]];
        case kSymbolParent0:
            kind = kSymbolParent;
            e.kind = ChdHunkKind::Parent;
            e.offset = last_parent;
            break;
        default:
            if (kind < kSymbolCodec0 || kind > kSymbolCodec3)
                return ChdError::InvalidMap;  // a run-length symbol cannot be repeated
            e.kind = ChdHunkKind(kind);
            e.offset = position;
            e.length = bits.read(map.length_bits);
            e.crc = uint16_t(bits.read(kHunkCrcBits));
            position += e.length;
            break;
        }
        // The short forms were folded into kSymbolSelf or kSymbolParent above because the CRC
        // covers the expanded entries, not the symbols as coded.
        crc = crc_entry(crc, uint8_t(kind), e);
    }
    if (bits.overrun() || crc != map.crc)
        return ChdError::InvalidMap;
    return ChdError::None;
}

ChdError chd_decode_raw_map(const ChdHeader& header, const uint8_t* raw, size_t raw_size,
                            std::vector<ChdMapEntry>* entries)
{
    // Extra bytes behind the table are ignored.
    if (raw_size < size_t(header.hunk_count) * kChdRawMapEntrySize)
        return ChdError::InvalidMap;
    entries->assign(header.hunk_count, ChdMapEntry{});
    for (uint32_t hunk = 0; hunk < header.hunk_count; ++hunk) {
        const uint32_t block = platform::be_get_u32(raw + size_t(hunk) * kChdRawMapEntrySize);
        ChdMapEntry& e = (*entries)[hunk];
        e.kind = block == 0 ? ChdHunkKind::Zero : ChdHunkKind::StoredNoCrc;
        // Positions count in hunks, not bytes: block 3 with hunks of 19,584 bytes lies at 58,752.
        // Widening before the multiplication keeps large images from wrapping at 32 bits.
        e.offset = uint64_t(block) * header.hunk_bytes;
        e.length = block == 0 ? 0 : header.hunk_bytes;
    }
    return ChdError::None;
}

}  // namespace PS1
