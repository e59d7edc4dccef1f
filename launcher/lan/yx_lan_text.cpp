/*
 * Wraps C string, number, address and hash calls so that the lobby code gets bounded copies and
 * plain values, with null text read as empty or zero.
 */
#include "launcher/lan/yx_lan_text.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/disc/sha256.h"

namespace {
constexpr int kDecimal = 10;
}  // namespace

void yx_copy_text(char* out, size_t size, const char* text)
{
    if (out == nullptr || size == 0)
        return;
    // The scan stops one byte short of the buffer to leave room for the terminator: "hello" into 4
    // bytes becomes "hel".
    const size_t n = text != nullptr ? strnlen(text, size - 1) : 0;
    if (n > 0)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

long long yx_lead_number(const char* text)
{
    if (text == nullptr)
        return 0;
    // Reading stops at the first byte that is not a digit, so "12ab" gives 12.
    return std::strtoll(text, nullptr, kDecimal);
}

uint32_t yx_lead_u32(const char* text)
{
    if (text == nullptr)
        return 0;
    return uint32_t(std::strtoul(text, nullptr, kDecimal));
}

std::string yx_endpoint_host(const std::string& endpoint)
{
    const size_t colon = endpoint.rfind(':');
    return colon == std::string::npos ? endpoint : endpoint.substr(0, colon);
}

bool yx_is_dotted_ipv4(const std::string& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

std::string yx_sha256_hex(const std::string& text)
{
    uint8_t digest[kPsxSha256DigestSize];
    psx_sha256_compute(text.data(), text.size(), digest);
    std::string hex;
    char b[3];
    for (uint8_t d : digest) {
        // The padding keeps two digits per byte: 10 becomes "0a", and the result is always twice
        // the digest's length.
        std::snprintf(b, sizeof b, "%02x", d);
        hex += b;
    }
    return hex;
}
