/*
 * Converts text to 32 bits in one left-to-right pass: white space, sign, prefix, then digits
 * gathered in a wider integer. Text without a digit or with too large a magnitude goes to one
 * throwing helper, and the sign is applied last.
 */
#include "config/parse_hex.h"

#include <stdexcept>

#include <fmt/format.h>

namespace CorvaneV4 {

namespace {

constexpr uint64_t kU32Max = 0xFFFFFFFFu;
constexpr uint64_t kHexBase = 16;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

[[noreturn]] void reject(std::string_view text, std::string_view field)
{
    throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' ({})", field, text, "stoul"));
}

}  // namespace

uint32_t parse_hex(std::string_view text, std::string_view field)
{
    size_t i = 0;
    while (i < text.size() && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix counts only when a digit follows; otherwise its "0" is the number.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hex_digit(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i, ++digits) {
        value = value * kHexBase + uint64_t(hex_digit(text[i]));
        // Testing after each digit keeps value below 2^32 before the next multiplication, so even
        // very long text cannot overflow the 64-bit integer.
        if (value > kU32Max)
            reject(text, field);
    }
    if (digits == 0)
        reject(text, field);
    const uint32_t magnitude = uint32_t(value);
    // "-1" has magnitude 1 and gives 0xFFFFFFFF; the range limit applies to the magnitude, before
    // the negation.
    return negative ? uint32_t(0u - magnitude) : magnitude;
}

}  // namespace CorvaneV4
