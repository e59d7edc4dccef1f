/*
 * Reads and rewrites the port at the end of a "host:port" text. Both functions split at the last
 * colon; reading falls back to the default port, while setting rebuilds the text in the caller's
 * buffer.
 */
#include "launcher/platform/launcher_endpoint.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/platform/launcher_udp.h"

namespace {

constexpr int kMaxPort = 65535;
constexpr size_t kHostChars = 63;
constexpr size_t kMinBuffer = 4;

}  // namespace

int launcher_endpoint_port(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return kLauncherDefaultPort;
    const char* colon = std::strrchr(text, ':');
    const char* digits = colon != nullptr ? colon + 1 : text;
    if (colon == nullptr || !std::isdigit(static_cast<unsigned char>(*digits)))
        return kLauncherDefaultPort;
    // Leading digits only; a long run stops counting once it is past the largest port.
    long value = 0;
    // The bound keeps value from overflowing: "99999999" stops at 99999, which then fails the
    // range test. "host:80x" reads as 80.
    for (const char* c = digits; std::isdigit(static_cast<unsigned char>(*c)) && value <= kMaxPort; ++c)
        value = value * 10 + (*c - '0');
    return value >= 1 && value <= kMaxPort ? int(value) : kLauncherDefaultPort;
}

int launcher_endpoint_set_port(char* buffer, size_t size, int port)
{
    if (buffer == nullptr || size < kMinBuffer || port < 1 || port > kMaxPort)
        return -1;
    const char* colon = std::strrchr(buffer, ':');
    std::string host(buffer, colon != nullptr ? size_t(colon - buffer) : std::strlen(buffer));
    if (host.size() > kHostChars)
        host.resize(kHostChars);
    if (host.empty())
        host = "0.0.0.0";
    const int n = std::snprintf(buffer, size, "%s:%d", host.c_str(), port);
    return n > 0 && size_t(n) < size ? 0 : -1;
}
