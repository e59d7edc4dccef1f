/*
 * Pulls single fields out of a request line without parsing it as JSON. A search finds the quoted
 * key and leaves a pointer at its value. The integer reader converts from that pointer, while the
 * hexadecimal and 64-bit readers first take the value as text through json_get_str and convert the
 * copy. Escaping text for a reply and parsing address range lists stand apart from this path.
 * Nothing here keeps state between calls; results go to the caller's buffers.
 */
#include "runtime/diag/debug_request.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

inline constexpr size_t kKeyMax = 96;
inline constexpr size_t kNumberText = 32;
inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;

// The position just after the quoted key, or null.
const char* find_key(const char* request, const char* name)
{
    if (request == nullptr || name == nullptr)
        return nullptr;
    char key[kKeyMax];
    const int n = std::snprintf(key, sizeof key, "\"%s\"", name);
    // snprintf returns the length the text needs, so a result of 96 or more means the key was cut.
    // A name may have 93 characters: with its quotes that makes 95, plus the terminator.
    if (n <= 0 || size_t(n) >= sizeof key)
        return nullptr;
    const char* at = std::strstr(request, key);
    if (at == nullptr)
        return nullptr;
    at += n;
    while (*at == ' ' || *at == ':')
        ++at;
    return at;
}

bool is_bare_end(char c) { return c == '\0' || c == ',' || c == '}' || c == ' '; }

}  // namespace

int json_get_int(const char* request, const char* name, int fallback)
{
    const char* at = find_key(request, name);
    if (at == nullptr)
        return fallback;
    if (*at == '"')
        ++at;
    // Checked before strtol, which returns 0 for text that holds no number and so could not be
    // told from a real 0.
    if (!std::isdigit(static_cast<unsigned char>(*at)) && *at != '-')
        return fallback;
    // A number beyond an int saturates rather than wrapping to an unrelated value.
    const long value = std::strtol(at, nullptr, 0);
    return int(std::clamp<long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

const char* json_get_str(const char* request, const char* name, char* out, size_t cap)
{
    const char* at = find_key(request, name);
    if (at == nullptr || out == nullptr || cap == 0)
        return nullptr;
    size_t n = 0;
    if (*at == '"') {
        ++at;
        // The test on n + 1 keeps one byte for the terminator; a longer value is cut, not refused.
        while (at[n] != '\0' && at[n] != '"' && n + 1 < cap) {
            out[n] = at[n];
            ++n;
        }
        out[n] = '\0';
        return out;
    }
    // Starts false for an empty value, which then stays an empty string instead of turning into
    // "0x0".
    bool digits = !is_bare_end(*at);
    while (!is_bare_end(at[n]) && n + 1 < cap) {
        out[n] = at[n];
        digits = digits && std::isdigit(static_cast<unsigned char>(at[n]));
        ++n;
    }
    out[n] = '\0';
    // A bare 4096 becomes "0x1000", so json_get_hex gets 4096 back from it, while a quoted "4096"
    // stays as it is and reads as 0x4096. A minus sign or an "x" is no digit, so such values keep
    // their text.
    if (digits)
        std::snprintf(out, cap, "0x%llX", std::strtoull(out, nullptr, 10));
    return out;
}

const char* json_escape_string(char* out, size_t cap, const char* text)
{
    if (cap == 0)
        return out;
    size_t n = 0;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative and count
        // as a control character.
        const unsigned char c = static_cast<unsigned char>(*p);
        char piece[8];
        size_t len = 0;
        if (c == '"' || c == '\\') {
            piece[0] = '\\';
            piece[1] = char(c);
            len = 2;
        } else if (c < 0x20) {
            len = size_t(std::snprintf(piece, sizeof piece, "\\u%04X", c));
        } else {
            piece[0] = char(c);
            len = 1;
        }
        // Stops at the first piece that would leave no room for the terminator. With cap 8, "ab"
        // followed by a control character gives just "ab", since 2 + 6 reaches 8; cap 9 holds all
        // of it.
        if (n + len >= cap)
            break;
        std::memcpy(out + n, piece, len);
        n += len;
    }
    out[n] = '\0';
    return out;
}

bool json_get_hex(const char* request, const char* name, uint32_t* value)
{
    char text[kNumberText];
    if (json_get_str(request, name, text, sizeof text) == nullptr)
        return false;
    const char* digits = text;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits += 2;
    *value = uint32_t(std::strtoul(digits, nullptr, 16));
    return true;
}

bool json_get_u64(const char* request, const char* name, uint64_t* value)
{
    char text[kNumberText];
    if (json_get_str(request, name, text, sizeof text) == nullptr)
        return false;
    *value = std::strtoull(text, nullptr, 0);
    return true;
}

// A bare -5 reaches strtoll unchanged, since json_get_str rewrites only values made up of digits.
bool json_get_i64(const char* request, const char* name, int64_t* value)
{
    char text[kNumberText];
    if (json_get_str(request, name, text, sizeof text) == nullptr)
        return false;
    *value = std::strtoll(text, nullptr, 0);
    return true;
}

namespace {

const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return p;
}

// One number of a range list; null when malformed.
const char* parse_range_number(const char* p, uint32_t* out)
{
    p = skip_blanks(p);
    // strtoull would accept a sign and wrap a negative number to a large one, so the text must
    // begin with a digit.
    if (*p == '-' || !std::isdigit(static_cast<unsigned char>(*p)))
        return nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (end == p || errno == ERANGE || v > 0xFFFFFFFFull)
        return nullptr;
    *out = uint32_t(v) & kPhysMask;
    return skip_blanks(end);
}

}  // namespace

// Pairs are written to out as they are read, so after -1 or -2 the earlier ones are already there
// and the result alone tells whether to use them.
int psx_debug_parse_trace_ranges(const char* text, DebugRange* out, int max)
{
    if (text == nullptr || out == nullptr || max < 0)
        return -1;
    const char* p = skip_blanks(text);
    if (*p == '\0')
        return 0;
    int count = 0;
    for (;;) {
        DebugRange r{};
        p = parse_range_number(p, &r.lo);
        if (p == nullptr || *p != ',')
            return -1;
        p = parse_range_number(p + 1, &r.hi);
        // Compared after masking: 0x80010000,0x80010004 becomes 0x10000,0x10004 and passes, but an
        // upper bound of 0x20000000 masks to 0 and is refused.
        if (p == nullptr || r.lo >= r.hi)
            return -1;
        // Tested once the pair has been read, so a malformed pair beyond max still gives -1.
        if (count >= max)
            return -2;
        out[count++] = r;
        if (*p == '\0')
            return count;
        if (*p != ';')
            return -1;
        p = skip_blanks(p + 1);
        // A separator must be followed by another pair; a trailing semicolon makes the list
        // malformed.
        if (*p == '\0')
            return -1;
    }
}
