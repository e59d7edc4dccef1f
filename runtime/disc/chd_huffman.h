// The bit reader and canonical Huffman decoder of compressed disc images (CHD): bits are read most
// significant first; a code table arrives run-length coded, and codes are assigned canonically with
// the longest codes taking the lowest values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PS1 {

class ChdBitReader {
public:
    ChdBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next `count` bits (0 to 32), most significant first; bits past the end read as zero
    // and mark the reader as overrun.
    uint32_t read(int count);
    // The next `count` bits without consuming them.
    uint32_t peek(int count) const;
    void skip(int count) { position_ += uint64_t(count); }

    bool overrun() const { return position_ > uint64_t(size_) * 8; }

private:
    const uint8_t* data_;
    size_t size_;
    uint64_t position_ = 0;  // in bits
};

class ChdHuffmanDecoder {
public:
    // `symbols` codes of at most `max_bits` bits (1 to 16).
    ChdHuffmanDecoder(int symbols, int max_bits);

    // Reads the run-length coded code lengths and builds the decoding table; false when the
    // lengths are malformed or do not form a complete prefix code.
    bool import_tree_rle(ChdBitReader& bits);

    // One symbol; -1 for a bit pattern that no code starts with.
    int decode_one(ChdBitReader& bits) const;

private:
    bool assign_codes();

    int symbols_;
    int max_bits_;
    std::vector<uint8_t> lengths_;
    // Indexed by the next max_bits bits: the symbol and its code length (0: no code).
    struct Entry {
        uint16_t symbol;
        uint8_t length;
    };
    std::vector<Entry> table_;
};

}  // namespace PS1
