// Reading the program's log in tests: the lines that carry a marker, the number or word a line
// prints after a key, a line with its varying numbers masked so that it compares as fixed text,
// and whether a line has the form of a shape whose fields stand for the values that vary.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvane_test {

// Each line of `text` that contains `marker`, from the marker to the end of the line.
inline std::vector<std::string_view> lines_with(std::string_view text, std::string_view marker)
{
    std::vector<std::string_view> out;
    for (size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + marker.size())) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    }
    return out;
}

inline int digit_value(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    return v < base ? v : -1;
}

// The number (decimal, or hexadecimal with base 16) that follows the first `key` in `line`, with
// at least one digit and no more than `out` holds (32 or 64 bits); false when there is none.
template <typename Unsigned>
inline bool number_after(std::string_view line, std::string_view key, Unsigned* out, int base = 10)
{
    static_assert(std::is_same_v<Unsigned, uint32_t> || std::is_same_v<Unsigned, uint64_t>);
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return false;
    constexpr Unsigned kMost = std::numeric_limits<Unsigned>::max();
    Unsigned value = 0;
    size_t i = at + key.size();
    const size_t first = i;
    for (; i < line.size() && digit_value(line[i], base) >= 0; ++i) {
        const Unsigned digit = Unsigned(digit_value(line[i], base));
        if (value > (kMost - digit) / Unsigned(base))
            return false;
        value = value * Unsigned(base) + digit;
    }
    if (i == first)
        return false;
    *out = value;
    return true;
}

// The characters that follow the first `key` in `line` up to the next space or the line's end
// (empty when the key is missing).
inline std::string_view word_after(std::string_view line, std::string_view key)
{
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return {};
    const std::string_view rest = line.substr(at + key.size());
    return rest.substr(0, rest.find(' '));
}

// Whether `line` reads as `shape` from its start to its end. The shape's text stands as it is except
// for its fields in braces: "{d}" decimal digits, "{-d}" the same after an optional minus sign, "{x}"
// lowercase and "{X}" uppercase hexadecimal digits, "{b}" one 0 or 1, "{w}" the characters up to the
// next space, a count after the letter ("{x8}", "{d2}") for exactly that many; "{*}" any text, as much
// as lets the rest of the shape match; "{one|other}" one of the words between the bars. A field of
// digits or a word takes all the characters it can.
inline bool reads_as(std::string_view line, std::string_view shape)
{
    const size_t open = shape.find('{');
    const std::string_view text = shape.substr(0, open);
    if (!line.starts_with(text))
        return false;
    line.remove_prefix(text.size());
    if (open == std::string_view::npos)
        return line.empty();
    const size_t close = shape.find('}', open);
    const std::string_view field = shape.substr(open + 1, close - open - 1);
    const std::string_view rest = shape.substr(close + 1);
    if (field == "*") {
        for (size_t n = line.size() + 1; n-- > 0;)
            if (reads_as(line.substr(n), rest))
                return true;
        return false;
    }
    if (field.find('|') != std::string_view::npos) {
        for (size_t from = 0; from <= field.size();) {
            const size_t bar = std::min(field.find('|', from), field.size());
            const std::string_view word = field.substr(from, bar - from);
            if (line.starts_with(word) && reads_as(line.substr(word.size()), rest))
                return true;
            from = bar + 1;
        }
        return false;
    }
    size_t n = field.starts_with('-') && line.starts_with('-') ? 1 : 0;
    const std::string_view kind = field.substr(field.starts_with('-') ? 1 : 0);
    size_t count = kind == "b" ? 1 : 0;
    for (char c : kind.substr(1))
        count = count * 10 + size_t(c - '0');
    const auto takes = [&](char c) {
        switch (kind[0]) {
        case 'd': return c >= '0' && c <= '9';
        case 'x': return digit_value(c, 16) >= 0;
        case 'X': return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        case 'b': return c == '0' || c == '1';
        case 'w': return c != ' ';
        }
        return false;
    };
    const size_t first = n;
    while (n < line.size() && (count == 0 || n - first < count) && takes(line[n]))
        ++n;
    if (n == first || (count != 0 && n - first != count))
        return false;
    return reads_as(line.substr(n), rest);
}

// Each line of `text` that reads as `shape`, from the shape's leading text (which must not be
// empty) to the end of the line.
inline std::vector<std::string_view> lines_reading_as(std::string_view text, std::string_view shape)
{
    std::vector<std::string_view> out;
    for (std::string_view line : lines_with(text, shape.substr(0, shape.find('{'))))
        if (reads_as(line, shape))
            out.push_back(line);
    return out;
}

// The line with every run of decimal digits that follows one of `keys` replaced by "#".
inline std::string mask_numbers(std::string_view line, const std::vector<std::string_view>& keys)
{
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        bool masked = false;
        for (std::string_view key : keys) {
            if (line.substr(i, key.size()) != key)
                continue;
            size_t j = i + key.size();
            while (j < line.size() && digit_value(line[j], 10) >= 0)
                ++j;
            if (j == i + key.size())
                continue;
            out.append(key);
            out.push_back('#');
            i = j;
            masked = true;
            break;
        }
        if (!masked)
            out.push_back(line[i++]);
    }
    return out;
}

}  // namespace corvane_test
