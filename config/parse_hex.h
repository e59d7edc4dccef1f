// Hexadecimal text of the configuration files to an unsigned 32-bit value.
#pragma once

#include <cstdint>
#include <string_view>

namespace CorvaneV4 {

// Leading white space, an optional sign and an optional "0x"/"0X" prefix are accepted; conversion
// stops at the first character that is not a hex digit. A leading minus negates modulo 2^32. Throws
// std::runtime_error naming `field` when no digit was converted or the magnitude exceeds 0xFFFFFFFF.
// Written out by hand rather than through strtoul, whose range on LP64 is 64 bits.
uint32_t parse_hex(std::string_view text, std::string_view field);

}  // namespace CorvaneV4
