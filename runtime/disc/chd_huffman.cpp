#include "runtime/disc/chd_huffman.h"

#include <array>

namespace PS1 {

namespace {

constexpr int kMaxCodeBits = 16;
// A code length field escapes to a repeat when it holds this value.
constexpr uint32_t kRleEscape = 1;
constexpr int kRleMinimumRepeat = 3;

// Width of one code length field of the run-length coded table.
int rle_field_bits(int max_bits)
{
    if (max_bits >= 16)
        return 5;
    if (max_bits >= 8)
        return 4;
    return 3;
}

}  // namespace

uint32_t ChdBitReader::peek(int count) const
{
    uint32_t value = 0;
    uint64_t at = position_;
    for (int i = 0; i < count; ++i, ++at) {
        const uint64_t byte = at >> 3;
        const uint32_t bit = byte < size_ ? (data_[byte] >> (7 - (at & 7))) & 1u : 0u;
        value = (value << 1) | bit;
    }
    return value;
}

uint32_t ChdBitReader::read(int count)
{
    const uint32_t value = peek(count);
    skip(count);
    return value;
}

ChdHuffmanDecoder::ChdHuffmanDecoder(int symbols, int max_bits)
    : symbols_(symbols), max_bits_(max_bits), lengths_(size_t(symbols), 0), table_(size_t(1) << max_bits)
{
}

bool ChdHuffmanDecoder::import_tree_rle(ChdBitReader& bits)
{
    const int field = rle_field_bits(max_bits_);
    int symbol = 0;
    while (symbol < symbols_) {
        uint32_t length = bits.read(field);
        if (length != kRleEscape) {
            lengths_[size_t(symbol++)] = uint8_t(length);
            continue;
        }
        // An escape followed by 1 is a literal length of 1; otherwise a length and a repeat count.
        length = bits.read(field);
        if (length == kRleEscape) {
            lengths_[size_t(symbol++)] = uint8_t(length);
            continue;
        }
        const int repeat = int(bits.read(field)) + kRleMinimumRepeat;
        if (symbol + repeat > symbols_)
            return false;
        for (int i = 0; i < repeat; ++i)
            lengths_[size_t(symbol++)] = uint8_t(length);
    }
    return !bits.overrun() && assign_codes();
}

bool ChdHuffmanDecoder::assign_codes()
{
    std::array<uint32_t, kMaxCodeBits + 1> count{};
    for (uint8_t length : lengths_) {
        if (length > max_bits_)
            return false;
        ++count[length];
    }
    // The first code of each length, from the longest down: a length's codes, halved, are where
    // the next shorter length starts. A remainder means the lengths do not pair up.
    std::array<uint32_t, kMaxCodeBits + 1> next{};
    uint32_t start = 0;
    for (int length = max_bits_; length > 0; --length) {
        const uint32_t end = start + count[size_t(length)];
        if (length != 1 && (end & 1) != 0)
            return false;
        next[size_t(length)] = start;
        start = end >> 1;
    }
    for (Entry& e : table_)
        e = {0, 0};
    for (int symbol = 0; symbol < symbols_; ++symbol) {
        const int length = lengths_[size_t(symbol)];
        if (length == 0)
            continue;
        const uint32_t code = next[size_t(length)]++;
        if (code >= (1u << length))
            return false;
        const uint32_t first = code << (max_bits_ - length);
        const uint32_t span = 1u << (max_bits_ - length);
        for (uint32_t i = 0; i < span; ++i)
            table_[first + i] = {uint16_t(symbol), uint8_t(length)};
    }
    return true;
}

int ChdHuffmanDecoder::decode_one(ChdBitReader& bits) const
{
    const Entry e = table_[bits.peek(max_bits_)];
    if (e.length == 0)
        return -1;
    bits.skip(e.length);
    return e.symbol;
}

}  // namespace PS1
