// Standard Base64 (RFC 4648, with '=' padding): the WebSocket keys and the overlay capture file's
// RAM bytes are written with it, and the fixture translator reads the capture's bytes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// The characters that n bytes encode to, without the NUL.
constexpr size_t base64_chars(size_t n) { return 4 * ((n + 2) / 3); }

// The Base64 of n bytes into out (base64_chars(n) characters and a NUL).
void base64_encode(const uint8_t* data, size_t n, char* out);

// The bytes of a padded Base64 text; false (and *out unspecified) when the length is not a multiple
// of 4 or a character lies outside the alphabet.
bool base64_decode(std::string_view text, std::vector<uint8_t>* out);

}  // namespace platform
