/*
 * Sends and receives lobby announcements as five-line text datagrams over one non-blocking UDP
 * socket. A beacon is opened either as publisher or as listener. The publisher is given a record
 * and then ticked regularly, and each tick sends when the record is due. The listener is pumped to
 * drain its socket into a fixed table, which lookups read without touching the network. Times come
 * from the monotonic clock in milliseconds.
 */
#include "netplay/knet/knet_lan_beacon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_os.h"

namespace {

constexpr const char* kMagicLine = "KNETBC1";
constexpr const char* kVerbLine = "ANNOUNCE";
constexpr size_t kKeyBytes = 40;
constexpr size_t kTextBytes = 64;
constexpr int64_t kSendIntervalMs = 1000;
constexpr int64_t kForgetAfterMs = 5000;
constexpr uint32_t kBroadcast = 0xFFFFFFFFu;
constexpr int kMaxPort = 65535;
constexpr int kLines = 5;

// The sizes include the terminator, so a key keeps at most 39 characters and the other texts 63.
struct BeaconRecord {
    char key[kKeyBytes];
    char endpoint[kTextBytes];
    char extra[kTextBytes];
    int64_t time;  // next send (published record) or last heard (table entry)
};

void copy_cut(char* dst, size_t cap, const char* src) { std::snprintf(dst, cap, "%s", src ? src : ""); }

}  // namespace

struct KNetLanBeacon {
    KNetSocket socket;
    uint16_t port;
    uint32_t publisher;
    uint32_t published;
    BeaconRecord record;
    BeaconRecord heard[KNET_LAN_BEACON_ENTRIES];
    int32_t count;
};

int knet_lan_beacon_endpoint_valid(const char* endpoint)
{
    if (!endpoint)
        return 0;
    unsigned a = 0, b = 0, c = 0, d = 0;
    int port = 0;
    char extra = 0;
    // The trailing %c detects leftovers: a plain endpoint converts five fields, while any
    // character after the port makes it six and is refused.
    if (std::sscanf(endpoint, "%u.%u.%u.%u:%d%c", &a, &b, &c, &d, &port, &extra) != 5)
        return 0;
    if (a > 255 || b > 255 || c > 255 || d > 255 || port < 1 || port > kMaxPort)
        return 0;
    const bool is_private = a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
    return is_private ? 1 : 0;
}

int knet_lan_beacon_format(const char* key, const char* endpoint, const char* extra, char* out, size_t cap)
{
    int n = std::snprintf(out, cap, "%s\n%s\n%s\n%s\n%s\n", kMagicLine, kVerbLine, key ? key : "",
                          endpoint ? endpoint : "", extra ? extra : "");
    // snprintf returns the length the full text would have had, so n >= cap means the output was
    // cut; a truncated beacon is reported as -1 rather than sent.
    if (n < 0 || size_t(n) > KNET_LAN_BEACON_MAX_TEXT || size_t(n) >= cap)
        return -1;
    return n;
}

// Shared by both roles. A publisher binds port 0 and lets the system choose, keeping b->port as
// the destination, while a listener binds b->port itself. Zeroed memory means nothing is published
// and the table is empty.
static int open_beacon(KNetLanBeacon** out, uint16_t port, bool publisher)
{
    if (!out)
        return -1;
    *out = nullptr;
    auto* b = static_cast<KNetLanBeacon*>(std::calloc(1, sizeof(KNetLanBeacon)));
    if (!b)
        return -1;
    b->port = port ? port : KNET_LAN_BEACON_PORT;
    b->publisher = publisher ? 1 : 0;
    b->socket = knet_os_socket_create_dgram();
    KNetSockAddr any{};
    knet_sockaddr_set(&any, 0, publisher ? 0 : b->port);
    // Only the listener shares its well-known port with other programs on this machine.
    const bool ok = b->socket != KNET_INVALID_SOCKET && (publisher || knet_os_setsockopt_reuseaddr(b->socket, 1) == 0) &&
                    knet_os_setsockopt_broadcast(b->socket, 1) == 0 && knet_os_bind(b->socket, &any) == 0 &&
                    knet_os_set_nonblocking(b->socket) == 0;
    if (!ok) {
        // Also reached when no socket could be created; the destroy call ignores an invalid one.
        knet_os_socket_destroy(&b->socket);
        std::free(b);
        return -1;
    }
    *out = b;
    return 0;
}

int knet_lan_beacon_publish_open(KNetLanBeacon** beacon, uint16_t port) { return open_beacon(beacon, port, true); }
int knet_lan_beacon_listen_open(KNetLanBeacon** beacon, uint16_t port) { return open_beacon(beacon, port, false); }

// The old record is cleared before the new one is checked, so a refused key or endpoint also stops
// the previous announcement.
int knet_lan_beacon_publish_set(KNetLanBeacon* b, const char* key, const char* endpoint, const char* extra)
{
    if (!b)
        return -1;
    std::memset(&b->record, 0, sizeof b->record);
    b->published = 0;
    if (!key || !*key || !endpoint || !*endpoint || !knet_lan_beacon_endpoint_valid(endpoint))
        return -1;
    copy_cut(b->record.key, sizeof b->record.key, key);
    copy_cut(b->record.endpoint, sizeof b->record.endpoint, endpoint);
    copy_cut(b->record.extra, sizeof b->record.extra, extra);
    // Zero means due at once, so the next tick sends without waiting for the interval.
    b->record.time = 0;
    b->published = 1;
    return 0;
}

// Returns 0 both after a send and when nothing is due, and -1 on failure. A failed send leaves the
// due time unchanged, so the next tick tries again.
int knet_lan_beacon_publish_tick(KNetLanBeacon* b)
{
    if (!b || !b->published)
        return 0;
    const int64_t now = knet_os_monotonic_ms();
    if (b->record.time != 0 && now < b->record.time)
        return 0;
    char text[KNET_LAN_BEACON_MAX_TEXT + 1];
    int n = knet_lan_beacon_format(b->record.key, b->record.endpoint, b->record.extra, text, sizeof text);
    if (n < 0)
        return -1;
    KNetSockAddr to{};
    knet_sockaddr_set(&to, kBroadcast, b->port);
    if (knet_os_sendto(b->socket, text, size_t(n), &to) != n)
        return -1;
    // Counted from now rather than from the missed due time, so a late tick does not cause a burst
    // of catch-up sends.
    b->record.time = now + kSendIntervalMs;
    return 0;
}

// Splits the text into at most kLines lines, stripping trailing CR and LF; returns the line count.
static int split_lines(char* text, char* lines[kLines])
{
    int count = 0;
    char* p = text;
    while (*p && count < kLines) {
        lines[count++] = p;
        char* nl = std::strchr(p, '\n');
        char* end = nl ? nl : p + std::strlen(p);
        char* strip = end;
        // Stopping at p keeps an empty line empty and in its place, so a blank extra text still
        // counts as the fifth line.
        while (strip > p && (strip[-1] == '\r' || strip[-1] == '\n'))
            --strip;
        const bool more = nl != nullptr;
        *strip = '\0';
        if (!more)
            break;
        p = nl + 1;
    }
    return count;
}

// Refreshes the entry with the same key, otherwise takes a free slot, otherwise overwrites the
// entry heard longest ago. Entries are not removed when they expire; they stay until refreshed or
// overwritten.
static void take_in(KNetLanBeacon* b, const char* key, const char* endpoint, const char* extra, int64_t now)
{
    char cut_key[kKeyBytes];
    // Stored keys are cut, so the incoming key must be cut before comparing; a long one would
    // otherwise miss its own entry and take another slot with each beacon.
    copy_cut(cut_key, sizeof cut_key, key);
    int slot = -1;
    for (int i = 0; i < b->count; ++i)
        if (std::strcmp(b->heard[i].key, cut_key) == 0)
            slot = i;
    if (slot < 0 && b->count < KNET_LAN_BEACON_ENTRIES)
        slot = b->count++;
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < b->count; ++i)
            if (b->heard[i].time < b->heard[slot].time)
                slot = i;
    }
    BeaconRecord& r = b->heard[slot];
    copy_cut(r.key, sizeof r.key, cut_key);
    copy_cut(r.endpoint, sizeof r.endpoint, endpoint);
    copy_cut(r.extra, sizeof r.extra, extra);
    r.time = now;
}

int knet_lan_beacon_listen_pump(KNetLanBeacon* b)
{
    if (!b || b->publisher)
        return 0;
    int taken = 0;
    for (;;) {
        char text[KNET_LAN_BEACON_MAX_TEXT + 1];
        int would_block = 0;
        // The receive limit is one less than the buffer, which leaves room for the terminator. The
        // sender's address is not requested, since the endpoint comes from the text.
        int n = knet_os_recvfrom(b->socket, text, KNET_LAN_BEACON_MAX_TEXT, nullptr, &would_block);
        if (n < 0)
            break;
        text[n] = '\0';
        char* lines[kLines] = {};
        const int count = split_lines(text, lines);
        // The count is tested first because unused line pointers are null. Four lines suffice; a
        // missing fifth becomes an empty extra text. A rejected datagram does not end the drain.
        if (count < 4 || std::strcmp(lines[0], kMagicLine) != 0 || std::strcmp(lines[1], kVerbLine) != 0 ||
            lines[2][0] == '\0' || !knet_lan_beacon_endpoint_valid(lines[3]))
            continue;
        take_in(b, lines[2], lines[3], count >= 5 ? lines[4] : "", knet_os_monotonic_ms());
        ++taken;
    }
    return taken;
}

int knet_lan_beacon_lookup(KNetLanBeacon* b, const char* key, char* out, size_t cap)
{
    if (!b || !key || !out || cap == 0)
        return 0;
    const int64_t now = knet_os_monotonic_ms();
    for (int i = 0; i < b->count; ++i)
        if (std::strcmp(b->heard[i].key, key) == 0) {
            // Exactly 5000 ms still counts: an entry heard at 10000 is found at 15000 and not at
            // 15001. On a miss, out is left unwritten.
            if (now - b->heard[i].time > kForgetAfterMs)
                return 0;
            copy_cut(out, cap, b->heard[i].endpoint);
            return 1;
        }
    return 0;
}

void knet_lan_beacon_close(KNetLanBeacon** beacon)
{
    if (!beacon || !*beacon)
        return;
    knet_os_socket_destroy(&(*beacon)->socket);
    std::free(*beacon);
    *beacon = nullptr;
}
