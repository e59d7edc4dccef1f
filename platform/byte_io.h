// Little-endian readers and writers for fixed byte layouts (snapshot sections, file headers,
// wire messages). Layouts are always written field by field through these, never by copying a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {

inline uint16_t le_get_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le_get_u32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t le_get_u64(const uint8_t* p) { return uint64_t(le_get_u32(p)) | (uint64_t(le_get_u32(p + 4)) << 32); }

inline void le_put_u16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Written out byte by byte (no loop) so that the compiler merges the four stores into one.
inline void le_put_u32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void le_put_u64(uint8_t* p, uint64_t v)
{
    le_put_u32(p, uint32_t(v));
    le_put_u32(p + 4, uint32_t(v >> 32));
}

// Big-endian readers, for file formats that store their fields most significant byte first
// (compressed disc images). `be_get_uint` reads `bytes` bytes (at most 8) as one number.
inline uint64_t be_get_uint(const uint8_t* p, size_t bytes)
{
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}
inline uint16_t be_get_u16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be_get_u24(const uint8_t* p) { return uint32_t(be_get_uint(p, 3)); }
inline uint32_t be_get_u32(const uint8_t* p) { return uint32_t(be_get_uint(p, 4)); }
inline uint64_t be_get_u48(const uint8_t* p) { return be_get_uint(p, 6); }
inline uint64_t be_get_u64(const uint8_t* p) { return be_get_uint(p, 8); }

// Appends fields to a growing byte buffer.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { le_put_u16(grow(2), v); }
    void u32(uint32_t v) { le_put_u32(grow(4), v); }
    void u64(uint64_t v) { le_put_u64(grow(8), v); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void bytes(const void* data, size_t size)
    {
        if (size != 0)
            std::memcpy(grow(size), data, size);
    }
    size_t size() const { return out_.size(); }

private:
    uint8_t* grow(size_t n)
    {
        out_.resize(out_.size() + n);
        return out_.data() + out_.size() - n;
    }
    std::vector<uint8_t>& out_;
};

// Reads fields from a byte span. A read past the end yields zero and marks the reader failed,
// so a truncated input is detected once, after all fields are read.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return take(1) ? data_[pos_ - 1] : 0; }
    uint16_t u16() { return take(2) ? le_get_u16(data_ + pos_ - 2) : 0; }
    uint32_t u32() { return take(4) ? le_get_u32(data_ + pos_ - 4) : 0; }
    uint64_t u64() { return take(8) ? le_get_u64(data_ + pos_ - 8) : 0; }
    int32_t i32() { return int32_t(u32()); }
    bool bytes(void* out, size_t size)
    {
        if (!take(size))
            return false;
        if (size != 0)
            std::memcpy(out, data_ + pos_ - size, size);
        return true;
    }

    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }

private:
    bool take(size_t n)
    {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace platform
