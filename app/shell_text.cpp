/*
 * Text helpers that return a new string and leave the caller's unchanged.
 */
#include "app/shell_text.h"



std::string trim_copy(const std::string& text)
{
    static constexpr const char* kBlank = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos)
        return {};
    // For " ab \n" the first kept index is 1 and the last 2, giving length 2.
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::string ascii_upper(std::string text)
{
    // Only a to z change; accented and UTF-8 bytes stay.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

std::string ascii_lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}
