/*
 * Every writer here ends in str(), which copies a piece only when room() finds space or makes it
 * by draining to the descriptor. Digits are built in local arrays first, so a run of them goes in
 * whole or not at all. The last part stays in the buffer until flush() is called, and no
 * terminating zero is added, so data() must be read with size().
 */
#include "runtime/core/safe_text.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
inline constexpr char kHexUpper[] = "0123456789ABCDEF";
inline constexpr char kHexLower[] = "0123456789abcdef";
inline constexpr int kMaxDigits = 20;
inline constexpr unsigned char kFirstPrintable = 0x20;
}  // namespace

bool safe_write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

void SafeText::flush()
{
    if (fd_ >= 0 && len_ > 0)
        safe_write_all(fd_, buf_, len_);
    // The buffer restarts empty even without a descriptor or after a failed write.
    len_ = 0;
}

bool SafeText::room(size_t n)
{
    if (len_ + n <= cap_)
        return true;
    if (fd_ < 0)
        return false;
    flush();
    return n <= cap_;
}

SafeText& SafeText::str(const char* s, size_t n)
{
    if (s != nullptr && room(n)) {
        std::memcpy(buf_ + len_, s, n);
        len_ += n;
    }
    return *this;
}

SafeText& SafeText::str(const char* s) { return s == nullptr ? *this : str(s, std::strlen(s)); }

SafeText& SafeText::u64(uint64_t v)
{
    // Digits fill from the end; 20 hold the largest 64-bit value, and the do-while gives 0 one
    // digit.
    char digits[kMaxDigits];
    int n = 0;
    do {
        digits[kMaxDigits - 1 - n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return str(digits + kMaxDigits - n, size_t(n));
}

SafeText& SafeText::i64(int64_t v)
{
    if (v >= 0)
        return u64(uint64_t(v));
    ch('-');
    // Negating as unsigned is defined for the lowest value too: INT64_MIN gives
    // 9223372036854775808.
    return u64(uint64_t(0) - uint64_t(v));
}

SafeText& SafeText::hex(uint64_t v, int min_digits)
{
    char digits[16];
    int n = 0;
    do {
        digits[15 - n++] = kHexUpper[v & 0xF];
        v >>= 4;
    } while (v != 0 && n < 16);
    // 0x1F with min_digits 8 becomes 0000001F.
    while (n < min_digits && n < 16)
        digits[15 - n++] = '0';
    return str(digits + 16 - n, size_t(n));
}

SafeText& SafeText::key(int indent, const char* name)
{
    for (int i = 0; i < indent; ++i)
        ch(' ');
    return ch('"').str(name).str("\": ");
}

SafeText& SafeText::hex_bytes(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char pair[2] = {kHexLower[p[i] >> 4], kHexLower[p[i] & 0xF]};
        str(pair, 2);
    }
    return *this;
}

SafeText& SafeText::escaped(const char* s, size_t max_bytes, bool ctrl_as_space)
{
    if (s == nullptr)
        return *this;
    for (size_t i = 0; i < max_bytes && s[i] != '\0'; ++i) {
        const char c = s[i];
        // The cast keeps bytes from 0x80 up, which a signed char would make negative and so drop.
        if (static_cast<unsigned char>(c) < kFirstPrintable) {
            if (ctrl_as_space)
                ch(' ');
            continue;
        }
        if (c == '"' || c == '\\')
            ch('\\');
        ch(c);
    }
    return *this;
}
