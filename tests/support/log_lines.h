// Reading the program's log in tests: the lines that carry a marker, the number a line prints
// after a key, and a line with its varying numbers masked so that it compares as fixed text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
// at least one digit and no more than 32 bits; false when there is none.
inline bool number_after(std::string_view line, std::string_view key, uint32_t* out, int base = 10)
{
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return false;
    uint64_t value = 0;
    size_t i = at + key.size();
    const size_t first = i;
    for (; i < line.size() && digit_value(line[i], base) >= 0; ++i) {
        value = value * uint64_t(base) + uint64_t(digit_value(line[i], base));
        if (value > UINT32_MAX)
            return false;
    }
    if (i == first)
        return false;
    *out = uint32_t(value);
    return true;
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
