// The netplay library's operating-system layer: non-blocking IPv4 UDP sockets, address parsing and
// resolution, the monotonic and wall clocks, short sleeps and the system random source. Results are
// 0 on success and -1 on failure unless a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

// A socket handle; all bits set means no socket.
typedef int KNetSocket;
constexpr KNetSocket KNET_INVALID_SOCKET = -1;

// An IPv4 socket address as the socket calls take it (16 bytes: family, port, address, padding).
struct KNetSockAddr {
    uint8_t bytes[16];
};

int knet_os_startup();
KNetSocket knet_os_socket_create_dgram();
int knet_os_socket_valid(KNetSocket s);
void knet_os_socket_destroy(KNetSocket* s);
int knet_os_setsockopt_reuseaddr(KNetSocket s, int on);
int knet_os_setsockopt_broadcast(KNetSocket s, int on);
int knet_os_setsockopt_recvbuf(KNetSocket s, int bytes);
int knet_os_bind(KNetSocket s, const KNetSockAddr* addr);
int knet_os_set_nonblocking(KNetSocket s);
// Byte count or -1; would_block is 1 when the call failed only because nothing was waiting.
int knet_os_recvfrom(KNetSocket s, void* buf, size_t cap, KNetSockAddr* from, int* would_block);
int knet_os_sendto(KNetSocket s, const void* data, size_t len, const KNetSockAddr* addr);
// 1 when readable (or on error or hang-up), 0 on timeout, -1 for an invalid socket or a failed poll.
int knet_os_poll_recv(KNetSocket s, int timeout_ms);
int knet_os_last_error();
// The local address a socket is bound to.
int knet_os_local_addr(KNetSocket s, KNetSockAddr* out);

// Milliseconds of the monotonic clock, or of the clock a test installed.
int64_t knet_os_monotonic_ms();
// Replaces the monotonic clock for the whole library (beacons, probes, STUN); null restores the real one.
void knet_os_set_monotonic_source(int64_t (*source)(void* user), void* user);
int64_t knet_os_wall_ms();
void knet_os_sleep_micros(uint32_t us);
int knet_os_random_bytes(void* buf, size_t len);

// Splits "host:port" at the last ':'; an empty host becomes "0.0.0.0".
int knet_os_parse_hostport(const char* text, char* host, size_t host_cap, uint16_t* port);
// Empty, null or "0.0.0.0" is the any-address; otherwise a dotted literal or an IPv4 name lookup.
int knet_os_resolve_sockaddr(const char* host, uint16_t port, KNetSockAddr* out);

// Field access to the socket address (host byte order).
uint32_t knet_sockaddr_ipv4(const KNetSockAddr* a);
uint16_t knet_sockaddr_port(const KNetSockAddr* a);
void knet_sockaddr_set(KNetSockAddr* a, uint32_t ipv4, uint16_t port);
// 1 when address and port are equal.
int knet_sockaddr_equal(const KNetSockAddr* a, const KNetSockAddr* b);
// Opens a non-blocking UDP socket bound to "host:port" text (empty text: any address, ephemeral
// port); reuse_addr sets SO_REUSEADDR. Returns the socket or the invalid handle.
KNetSocket knet_os_open_udp(const char* bind_text, int reuse_addr);

// Stream sends and receives on a connected socket. Interrupted calls are repeated. The bytes moved,
// or -1 (would_block, which may be null, says whether the socket would have blocked); a receive of 0
// means the peer closed.
int knet_os_stream_send(KNetSocket s, const void* data, size_t len, int* would_block);
int knet_os_stream_recv(KNetSocket s, void* buf, size_t cap, int* would_block);
