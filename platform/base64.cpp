/*
 * Converts bytes to Base64 characters and back by passing each three-byte group through a 24-bit
 * integer that splits into four six-bit indexes into one alphabet table.
 */
#include "platform/base64.h"

#include <algorithm>

namespace platform {

namespace {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr size_t kGroupBytes = 3, kGroupChars = 4, kMaxPad = 2;
inline constexpr uint32_t kSixBits = 63;
inline constexpr char kPad = '=';

// The value of one alphabet character, -1 for any other.
int char_value(char c)
{
    const char* end = kAlphabet + sizeof kAlphabet - 1;
    const char* at = std::find(kAlphabet, end, c);
    return at != end ? int(at - kAlphabet) : -1;
}

}  // namespace

void base64_encode(const uint8_t* data, size_t n, char* out)
{
    size_t o = 0;
    for (size_t i = 0; i < n; i += kGroupBytes) {
        // Absent bytes count as zero, so a last group holding only 0x4D gives v = 0x4D0000, the
        // indexes 19 and 16, and the text TQ==.
        const uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0) |
                           (i + 2 < n ? data[i + 2] : 0);
        out[o++] = kAlphabet[(v >> 18) & kSixBits];
        out[o++] = kAlphabet[(v >> 12) & kSixBits];
        out[o++] = i + 1 < n ? kAlphabet[(v >> 6) & kSixBits] : kPad;
        out[o++] = i + 2 < n ? kAlphabet[v & kSixBits] : kPad;
    }
    out[o] = '\0';
}

bool base64_decode(std::string_view text, std::vector<uint8_t>* out)
{
    if (text.size() % kGroupChars != 0)
        return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += kGroupChars) {
        // Only the last group may carry padding; a '=' anywhere else reaches char_value, which
        // returns -1 and rejects the text. For TQ== pad is 2, so group becomes 0x4D0000 and one
        // byte, 0x4D, is stored.
        const size_t pad =
            i + kGroupChars == text.size() ? size_t(std::count(text.end() - kMaxPad, text.end(), kPad)) : 0;
        uint32_t group = 0;
        for (size_t k = 0; k < kGroupChars; ++k) {
            const int v = k >= kGroupChars - pad ? 0 : char_value(text[i + k]);
            if (v < 0)
                return false;
            group = (group << 6) | uint32_t(v);
        }
        for (size_t k = 0; k < kGroupBytes - pad; ++k)
            out->push_back(uint8_t(group >> (16 - 8 * k)));
    }
    return true;
}

}  // namespace platform
