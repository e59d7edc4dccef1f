// Small text helpers of the LAN lobby: buffer copies that cut and always terminate, and the reading
// of numbers the way the lobby's datagrams and file carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Copies with truncation; the buffer is always terminated (nothing for a null or empty buffer).
void yx_copy_text(char* out, size_t size, const char* text);
// A leading decimal number (optional sign); 0 when the text does not start with one.
long long yx_lead_number(const char* text);
uint32_t yx_lead_u32(const char* text);
// The text before the last colon (the whole text when there is none).
std::string yx_endpoint_host(const std::string& endpoint);
// True for a dotted IPv4 address literal.
bool yx_is_dotted_ipv4(const std::string& text);
// The lowercase hexadecimal SHA-256 of the text.
std::string yx_sha256_hex(const std::string& text);
