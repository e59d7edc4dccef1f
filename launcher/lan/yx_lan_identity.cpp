/*
 * Keeps the player's id, lobby URL and settings path in process-wide strings and finds the
 * machine's local and public addresses. yx_np_configure_identity has to run before a name or URL
 * can be saved, since an empty settings path turns saving off. Both setters change the running
 * state first and then go through yx_np_save_identity, which merges the one changed value into the
 * settings file. Local addresses are enumerated afresh on each request, and the public one comes
 * from a short blocking HTTP exchange whose reply is parsed separately.
 */
#include "launcher/lan/yx_lan_identity.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "config/user_settings.h"
#include "launcher/lan/yx_lan_text.h"
#include "netplay/knet/knet_addr.h"
#include "netplay/knet/knet_os.h"
#include "netplay/lobby/psx_lobby.h"

namespace {

// settings.toml (empty: identity is not saved), the lobby server URL the player chose (empty: the
// default) and the host name of the service that echoes the caller's public address.
std::string g_lnch_settings_path;
std::string g_lnch_lobby_url;
std::string g_lnch_address_echo_host;

constexpr size_t kIdBytes = 16;
constexpr uint64_t kLcgMultiplier = 6364136223846793005ull;
constexpr int kCounterShift = 17;
constexpr int kProcessShift = 32;
constexpr int kLcgTopShift = 56;
constexpr int kMaxAddresses = 32;
constexpr int kEchoTimeoutMs = 3000;
constexpr const char* kEchoPort = "80";
constexpr size_t kEchoReplyBytes = 1023;
constexpr size_t kAddressChars = 63;
constexpr const char* kDefaultName = "Player";
constexpr const char* kUnavailable = "Unavailable";

// Empty until the id is first asked for. It is then left unchanged, so seats stored under it can
// still be found and pointers handed out stay valid.
std::string g_lnch_lan_player_id;

// Only when the system random source fails: the clock and this process's address spread the bits.
void fallback_bytes(uint8_t* out, size_t n)
{
    uint64_t state = uint64_t(knet_os_monotonic_ms()) ^ (uint64_t(knet_os_wall_ms()) << kCounterShift) ^
                     (uint64_t(reinterpret_cast<uintptr_t>(&g_lnch_lan_player_id)) << kProcessShift);
    for (size_t i = 0; i < n; ++i) {
        state = state * kLcgMultiplier + 1;
        // The top byte is taken because the low bits of a generator that works modulo a power of
        // two repeat after short periods.
        out[i] = uint8_t(state >> kLcgTopShift);
    }
}

struct LocalAddress {
    std::string address;
    std::string name;
};

// Lists the machine's IPv4 addresses in the order they were enumerated, without duplicates; an
// address found twice keeps the name of its first entry. yx_np_local_ip shows the first of them.
std::vector<LocalAddress> collect_local_addresses()
{
    KNetIpv4Candidate found[kMaxAddresses];
    const int n = knet_ipv4_enumerate(found, kMaxAddresses);
    std::vector<LocalAddress> list;
    for (int i = 0; i < n && i < kMaxAddresses; ++i) {
        const std::string a = found[i].address;
        // Loopback addresses reach nobody else, so they are not shown.
        if (a.empty() || a == "0.0.0.0" || a.rfind("127.", 0) == 0)
            continue;
        bool seen = false;
        for (const LocalAddress& l : list)
            seen = seen || l.address == a;
        if (!seen)
            list.push_back({a, found[i].name});
    }
    return list;
}

}  // namespace

// Tries the stored id, then the lobby server's, then a random one. The first success is stored, so
// a server id that arrives after a random one was made is not adopted.
const char* yx_np_lan_local_player_id()
{
    if (!g_lnch_lan_player_id.empty())
        return g_lnch_lan_player_id.c_str();
    const char* server = psx_lobby_player_id();
    if (server != nullptr && server[0] != '\0') {
        g_lnch_lan_player_id = server;
        return g_lnch_lan_player_id.c_str();
    }
    uint8_t b[kIdBytes];
    if (knet_os_random_bytes(b, sizeof b) != 0)
        fallback_bytes(b, sizeof b);
    // 32 hex digits and 4 hyphens make 36 characters, which fit with the terminator. The bytes are
    // printed as drawn, with no version or variant bits set.
    char text[40];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    g_lnch_lan_player_id = text;
    return g_lnch_lan_player_id.c_str();
}

const char* yx_np_player_name() { return psx_lobby_display_name(); }

// Without a name the display falls back to the default, but that is not saved, so a name already
// in the settings file survives.
void yx_np_set_player_name(const char* name)
{
    const bool given = name != nullptr && name[0] != '\0';
    psx_lobby_set_display_name(given ? name : kDefaultName);
    if (given)
        yx_np_save_identity(name, nullptr);
}

void yx_np_configure_identity(const std::string& settings_path, const std::string& lobby_url,
                              const std::string& address_echo_host)
{
    g_lnch_settings_path = settings_path;
    if (g_lnch_lobby_url.empty())
        g_lnch_lobby_url = lobby_url;
    g_lnch_address_echo_host = address_echo_host;
}

// The pointer can refer to the stored string, so it must not be kept across a call that changes
// the URL.
const char* yx_np_default_url() { return !g_lnch_lobby_url.empty() ? g_lnch_lobby_url.c_str() : psx_lobby_default_url(); }

// Null or empty text selects the built-in default, which is then saved like a chosen URL.
void yx_np_set_lobby_url(const char* url)
{
    g_lnch_lobby_url = url != nullptr && url[0] != '\0' ? url : psx_lobby_default_url();
    yx_np_save_identity(nullptr, g_lnch_lobby_url.c_str());
}

// A null or empty argument leaves that setting as it is. The file is loaded before it is saved so
// that the settings not touched here are written back with it.
void yx_np_save_identity(const char* name, const char* url)
{
    if (g_lnch_settings_path.empty())
        return;
    CorvaneV4::UserSettings s = CorvaneV4::load_user_settings(g_lnch_settings_path);
    // A file the player broke by hand is theirs to mend; writing would throw the rest of it away.
    if (s.parse_error)
        return;
    if (name != nullptr && name[0] != '\0') {
        s.has_player_name = true;
        s.player_name = name;
    }
    if (url != nullptr && url[0] != '\0') {
        s.has_lobby_url = true;
        s.lobby_url = url;
    }
    CorvaneV4::save_user_settings(g_lnch_settings_path, s);
}

// Returns 1 with the first local address, or 0 with a placeholder text for display when there is
// none. A missing buffer gives 0 and nothing is written.
int32_t yx_np_local_ip(char* buf, int32_t size)
{
    if (buf == nullptr || size <= 0)
        return 0;
    const std::vector<LocalAddress> list = collect_local_addresses();
    yx_copy_text(buf, size_t(size), list.empty() ? kUnavailable : list.front().address.c_str());
    return list.empty() ? 0 : 1;
}

// Meant to be called with index 0, 1, 2 and so on until it returns 0. The list is built again for
// each call, so an index can refer to another address if the network changes in between.
int32_t yx_np_local_address_get(int32_t index, KeelLauncherCNetplayLocalAddress* row)
{
    if (row == nullptr)
        return 0;
    *row = {};
    const std::vector<LocalAddress> list = collect_local_addresses();
    if (index < 0 || size_t(index) >= list.size())
        return 0;
    yx_copy_text(row->address, sizeof row->address, list[size_t(index)].address.c_str());
    yx_copy_text(row->label, sizeof row->label, list[size_t(index)].name.c_str());
    return row->address[0] != '\0' ? 1 : 0;
}

bool yx_np_parse_echo_reply(const char* reply, char* buf, size_t size)
{
    if (reply == nullptr || buf == nullptr || size == 0)
        return false;
    const char* body = std::strstr(reply, "\r\n\r\n");
    body = body != nullptr ? body + 4 : reply;
    // Skips to the first digit or dot and measures that one run; later runs are not tried. A body
    // of "Error 404" yields "404", which inet_pton then refuses.
    const char* p = body + std::strcspn(body, "0123456789.");
    const size_t n = std::strspn(p, "0123456789.");
    if (n == 0 || n > kAddressChars)
        return false;
    const std::string text(p, n);
    // Whatever the service sent is shown to the player only when it really is an address.
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    yx_copy_text(buf, size, text.c_str());
    return true;
}

// Blocks the caller for the name lookup, connection and reply. Returns 1 with the address in buf;
// on a failure it returns 0 and leaves buf as it was.
int32_t yx_np_external_ip(char* buf, int32_t size)
{
    if (buf == nullptr || size <= 0 || g_lnch_address_echo_host.empty())
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(g_lnch_address_echo_host.c_str(), kEchoPort, &hints, &res) != 0 || res == nullptr)
        return 0;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    char reply[kEchoReplyBytes + 1] = {};
    ssize_t got = -1;
    if (s >= 0) {
        // Gives 3 seconds. Both limits are set before connect because on Linux the send timeout
        // also bounds the connection attempt.
        timeval tv{kEchoTimeoutMs / 1000, 0};
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (connect(s, res->ai_addr, res->ai_addrlen) == 0) {
            const std::string request = "GET / HTTP/1.1\r\nHost: " + g_lnch_address_echo_host +
                                        "\r\nUser-Agent: corvane-netplay/1.0\r\nConnection: close\r\n\r\n";
            // MSG_NOSIGNAL turns a connection closed by the other side into an error instead of a
            // signal that would end the process. After a partial send got stays -1, which counts
            // as failure.
            if (send(s, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()))
                got = recv(s, reply, kEchoReplyBytes, 0);
        }
        close(s);
    }
    // Released before the result is tested, so the failure return below does not leak the address
    // list.
    freeaddrinfo(res);
    if (got <= 0)
        return 0;
    // recv was limited to 1023 bytes, so the terminator lands at index 1023 at the latest, the
    // last byte of the buffer.
    reply[got] = '\0';
    return yx_np_parse_echo_reply(reply, buf, size_t(size)) ? 1 : 0;
}
