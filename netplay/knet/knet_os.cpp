/*
 * Wraps the POSIX socket, clock, random and name-lookup calls behind small functions that take
 * IPv4 addresses in a byte-array form. Addresses are converted to sockaddr_in just before a system
 * call and back right after it. Setup and datagram calls store errno in one process-wide variable
 * when the system call fails, whereas the stream calls report only -1 and a would-block flag. The
 * monotonic clock can be replaced by a caller's function, which then governs everything timed
 * through it.
 */
#include "netplay/knet/knet_os.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint32_t kMaxPort = 65535;

int g_last_error = 0;
int64_t (*g_clock_source)(void*) = nullptr;
void* g_clock_user = nullptr;

// Must run directly after the failed call, before another library call can change errno.
int fail_errno()
{
    g_last_error = errno;
    return -1;
}

sockaddr_in to_native(const KNetSockAddr* a)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(knet_sockaddr_port(a));
    sin.sin_addr.s_addr = htonl(knet_sockaddr_ipv4(a));
    return sin;
}

}  // namespace

// Assembles the address in host byte order, independent of the machine's endianness; to_native
// converts it to network order.
uint32_t knet_sockaddr_ipv4(const KNetSockAddr* a)
{
    return (uint32_t(a->bytes[4]) << 24) | (uint32_t(a->bytes[5]) << 16) | (uint32_t(a->bytes[6]) << 8) |
           a->bytes[7];
}

uint16_t knet_sockaddr_port(const KNetSockAddr* a) { return uint16_t((a->bytes[2] << 8) | a->bytes[3]); }

// Port and address are stored high byte first: port 48777 becomes 0xBE in bytes[2] and 0x89 in
// bytes[3]. Clearing the whole array first leaves the unused bytes zero.
void knet_sockaddr_set(KNetSockAddr* a, uint32_t ipv4, uint16_t port)
{
    std::memset(a, 0, sizeof *a);
    a->bytes[0] = AF_INET;  // the family is kept as one byte; only IPv4 is used
    a->bytes[2] = uint8_t(port >> 8);
    a->bytes[3] = uint8_t(port);
    a->bytes[4] = uint8_t(ipv4 >> 24);
    a->bytes[5] = uint8_t(ipv4 >> 16);
    a->bytes[6] = uint8_t(ipv4 >> 8);
    a->bytes[7] = uint8_t(ipv4);
}

// Compares only address and port, so differences in the family byte or the unused bytes do not
// matter.
int knet_sockaddr_equal(const KNetSockAddr* a, const KNetSockAddr* b)
{
    return knet_sockaddr_ipv4(a) == knet_sockaddr_ipv4(b) && knet_sockaddr_port(a) == knet_sockaddr_port(b);
}

int knet_os_startup() { return 0; }

KNetSocket knet_os_socket_create_dgram()
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        g_last_error = errno;
        return KNET_INVALID_SOCKET;
    }
    return s;
}

int knet_os_socket_valid(KNetSocket s) { return s != KNET_INVALID_SOCKET ? 1 : 0; }

// Marks the handle invalid after closing, so a repeated call does nothing and cannot close a
// descriptor number that has since been reused.
void knet_os_socket_destroy(KNetSocket* s)
{
    if (s && *s != KNET_INVALID_SOCKET) {
        close(*s);
        *s = KNET_INVALID_SOCKET;
    }
}

static int set_int_option(KNetSocket s, int name, int value)
{
    return setsockopt(s, SOL_SOCKET, name, &value, sizeof value) == 0 ? 0 : fail_errno();
}

int knet_os_setsockopt_reuseaddr(KNetSocket s, int on) { return set_int_option(s, SO_REUSEADDR, on ? 1 : 0); }
int knet_os_setsockopt_broadcast(KNetSocket s, int on) { return set_int_option(s, SO_BROADCAST, on ? 1 : 0); }
int knet_os_setsockopt_recvbuf(KNetSocket s, int bytes) { return set_int_option(s, SO_RCVBUF, bytes); }

int knet_os_bind(KNetSocket s, const KNetSockAddr* addr)
{
    if (!addr)
        return -1;
    sockaddr_in sin = to_native(addr);
    return bind(s, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0 ? 0 : fail_errno();
}

int knet_os_set_nonblocking(KNetSocket s)
{
    // The current flags are read first so that adding O_NONBLOCK does not drop the others.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0)
        return fail_errno();
    return 0;
}

// Returns the datagram's length, where 0 is an empty datagram and not an end of stream. An empty
// queue returns -1 with would_block set, and its errno is stored as the last error too. The sender
// is written only on success.
int knet_os_recvfrom(KNetSocket s, void* buf, size_t cap, KNetSockAddr* from, int* would_block)
{
    if (would_block)
        *would_block = 0;
    sockaddr_in sin{};
    socklen_t sl = sizeof sin;
    ssize_t n = recvfrom(s, buf, cap, 0, reinterpret_cast<sockaddr*>(&sin), &sl);
    if (n < 0) {
        if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK))
            *would_block = 1;
        return fail_errno();
    }
    if (from)
        knet_sockaddr_set(from, ntohl(sin.sin_addr.s_addr), ntohs(sin.sin_port));
    return int(n);
}

int knet_os_sendto(KNetSocket s, const void* data, size_t len, const KNetSockAddr* addr)
{
    if (!addr)
        return -1;
    sockaddr_in sin = to_native(addr);
    ssize_t n = sendto(s, data, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sin), sizeof sin);
    return n < 0 ? fail_errno() : int(n);
}

int knet_os_poll_recv(KNetSocket s, int timeout_ms)
{
    if (s == KNET_INVALID_SOCKET)
        return -1;
    pollfd p{s, POLLIN, 0};
    // A negative timeout would make poll wait without limit, so it is turned into an immediate
    // check. A positive result can also mean an error condition on the socket, which the next
    // receive then reports.
    int r = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (r < 0)
        return fail_errno();
    return r > 0 ? 1 : 0;
}

int knet_os_last_error() { return g_last_error; }

// After a bind to port 0 this yields the port the system chose.
int knet_os_local_addr(KNetSocket s, KNetSockAddr* out)
{
    sockaddr_in sin{};
    socklen_t sl = sizeof sin;
    if (!out || getsockname(s, reinterpret_cast<sockaddr*>(&sin), &sl) != 0)
        return -1;
    knet_sockaddr_set(out, ntohl(sin.sin_addr.s_addr), ntohs(sin.sin_port));
    return 0;
}

int64_t knet_os_monotonic_ms()
{
    if (g_clock_source)
        return g_clock_source(g_clock_user);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A null source restores the system clock. The user pointer is kept and passed on every reading,
// so it must stay valid while the source is installed. Wall time and sleeping do not use the
// source.
void knet_os_set_monotonic_source(int64_t (*source)(void* user), void* user)
{
    g_clock_source = source;
    g_clock_user = user;
}

int64_t knet_os_wall_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sleeps until an absolute deadline, so being woken by a signal and waiting again does not
// lengthen the total.
void knet_os_sleep_micros(uint32_t us)
{
    if (us == 0)
        return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t ns = int64_t(ts.tv_nsec) + int64_t(us) * 1000;
    // Carries whole seconds, as tv_nsec must stay below 1000000000: 999900000 ns plus 200 us gives
    // one more second and 100000 ns.
    ts.tv_sec += ns / 1000000000;
    ts.tv_nsec = ns % 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

int knet_os_random_bytes(void* buf, size_t len)
{
    if (len == 0)
        return 0;
    if (!buf)
        return -1;
    auto* p = static_cast<uint8_t*>(buf);
    // getrandom may deliver fewer bytes than asked, so the loop continues with the rest. On
    // failure the buffer may already be partly filled.
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail_errno();
        }
        p += n;
        len -= size_t(n);
    }
    return 0;
}

// Splits at the last colon and writes the outputs only once everything has been accepted. Port 0
// is allowed, and an empty host, as in ":7000", becomes the wildcard address.
int knet_os_parse_hostport(const char* text, char* host, size_t host_cap, uint16_t* port)
{
    if (!text || !host || host_cap == 0 || !port)
        return -1;
    const char* colon = std::strrchr(text, ':');
    if (!colon)
        return -1;
    const char* digits = colon + 1;
    if (*digits == '\0')
        return -1;
    uint32_t value = 0;
    for (const char* d = digits; *d; ++d) {
        if (*d < '0' || *d > '9')
            return -1;
        value = value * 10 + uint32_t(*d - '0');
        // Checked after each digit, so value is at most 65535 before the next multiplication and
        // long digit strings cannot overflow it.
        if (value > kMaxPort)
            return -1;
    }
    size_t host_len = size_t(colon - text);
    const char* host_text = text;
    if (host_len == 0) {
        host_text = "0.0.0.0";
        host_len = std::strlen(host_text);
    }
    // The capacity must also hold the terminator; a host that does not fit is refused, not cut.
    if (host_len + 1 > host_cap)
        return -1;
    std::memcpy(host, host_text, host_len);
    host[host_len] = '\0';
    *port = uint16_t(value);
    return 0;
}

// Tries the wildcard, then a numeric address, and only then a name lookup, which can block the
// calling thread. The lookup takes the first IPv4 result and adds the port from the argument.
int knet_os_resolve_sockaddr(const char* host, uint16_t port, KNetSockAddr* out)
{
    if (!out)
        return -1;
    if (!host || !*host || std::strcmp(host, "0.0.0.0") == 0) {
        knet_sockaddr_set(out, INADDR_ANY, port);
        return 0;
    }
    in_addr literal{};
    if (inet_pton(AF_INET, host, &literal) == 1) {
        knet_sockaddr_set(out, ntohl(literal.s_addr), port);
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return -1;
    int result = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            knet_sockaddr_set(out, ntohl(sin->sin_addr.s_addr), port);
            result = 0;
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

// The text is resolved before the socket is created, so a bad address leaves nothing to close.
// Without a text it binds to any address and a port chosen by the system.
KNetSocket knet_os_open_udp(const char* bind_text, int reuse_addr)
{
    KNetSockAddr addr{};
    if (bind_text && *bind_text) {
        char host[256];
        uint16_t port = 0;
        if (knet_os_parse_hostport(bind_text, host, sizeof host, &port) != 0 ||
            knet_os_resolve_sockaddr(host, port, &addr) != 0)
            return KNET_INVALID_SOCKET;
    } else {
        knet_sockaddr_set(&addr, INADDR_ANY, 0);
    }
    KNetSocket s = knet_os_socket_create_dgram();
    if (s == KNET_INVALID_SOCKET)
        return s;
    // Address reuse must be set before bind to affect it. On failure the destroy call makes s
    // invalid, and that value is what the caller receives.
    if ((reuse_addr && knet_os_setsockopt_reuseaddr(s, 1) != 0) || knet_os_bind(s, &addr) != 0 ||
        knet_os_set_nonblocking(s) != 0)
        knet_os_socket_destroy(&s);
    return s;
}

// May accept fewer than len bytes, in which case the caller has to send the rest. MSG_NOSIGNAL
// turns a closed connection into an error return instead of a SIGPIPE signal.
int knet_os_stream_send(KNetSocket s, const void* data, size_t len, int* would_block)
{
    if (would_block != nullptr)
        *would_block = 0;
    for (;;) {
        const ssize_t n = ::send(s, data, len, MSG_NOSIGNAL);
        if (n >= 0)
            return int(n);
        if (errno == EINTR)
            continue;
        if (would_block != nullptr)
            *would_block = errno == EAGAIN || errno == EWOULDBLOCK;
        return -1;
    }
}

// With a non-zero cap, a result of 0 means the peer has ended the stream. Interrupted calls are
// retried, unlike in the datagram receive, so -1 without would_block is a real error.
int knet_os_stream_recv(KNetSocket s, void* buf, size_t cap, int* would_block)
{
    if (would_block != nullptr)
        *would_block = 0;
    for (;;) {
        const ssize_t n = ::recv(s, buf, cap, 0);
        if (n >= 0)
            return int(n);
        if (errno == EINTR)
            continue;
        if (would_block != nullptr)
            *would_block = errno == EAGAIN || errno == EWOULDBLOCK;
        return -1;
    }
}
