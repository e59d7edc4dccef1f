// Hexadecimal forms of guest words in the translator's messages and in the C++ it writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace xlat {

// "8001A954": the form in generated names.
inline std::string hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// "0x8001A954u": an unsigned literal in generated code.
inline std::string hex_literal(uint32_t value) { return "0x" + hex8(value) + "u"; }

// "0x8001A954": an address in a message.
inline std::string hex_address(uint32_t value) { return "0x" + hex8(value); }

}  // namespace xlat
