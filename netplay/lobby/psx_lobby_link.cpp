// The lobby connection: the URL, the connect worker and its hand-over, the WebSocket upgrade, the
// per-frame pump and the disconnect that resets everything but the identity.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "netplay/knet/knet_os.h"
#include "netplay/knet/knet_ws.h"
#include "netplay/lobby/psx_lobby_internal.h"
#include "platform/env_switch.h"
#include "platform/tls_stream.h"

namespace {

constexpr char kDefaultUrl[] = "ws://localhost:8765/";
constexpr int kSecureDefaultPort = 443;
// Bounds the wait for each address tried, and each blocking read or write during a TLS
// connection's setup.
constexpr int kConnectTimeoutMs = 3000;
constexpr size_t kHostPortChars = 191;
constexpr size_t kUpgradeBuffer = 512;

// A non-empty value replaces kDefaultUrl when the caller passes no URL.
platform::EnvSwitch s_url_env("PSX_NET_LOBBY_URL");

// Result codes of the worker.
enum : int32_t {
    kConnectOk = 0,
    kConnectStale = -1,
    kConnectNoName = -2,
    kConnectNoAddress = -3,
    kConnectSendFailed = -4,
    kConnectTlsFailed = -5,
};

// What the worker works from: its own copy, since a disconnect clears the client meanwhile.
struct ConnectTarget {
    char host[128];
    int port;
    char path[128];
    bool secure;
    // The generation this attempt was started under; a different current one makes its result
    // void.
    uint32_t gen;
};

// The hand-over between the connect worker and the calling thread. The worker writes its result
// fields, then `done` with release; the caller reads `done` with acquire before the rest.
// Held by pointer and never destroyed: a worker may still run when the program ends, and a joinable
// thread object destroyed at exit would end the program abnormally.
std::thread* g_connect_thread = nullptr;
std::atomic<uint32_t> g_connect_gen{0};
// Stays set from a disconnect until the next connect has joined the old worker; clearing it sooner
// would let that worker carry on.
std::atomic<uint32_t> g_connect_cancel{0};
std::atomic<int32_t> g_connect_worker_fd{-1};
std::atomic<int32_t> g_connect_worker_rc{-1};
std::atomic<uint32_t> g_connect_worker_gen{0};
std::atomic<platform::TlsStream*> g_connect_worker_tls{nullptr};
// A plain array the worker fills directly, so it may be read only after the join. One worker at a
// time keeps it free of races.
char g_connect_worker_key[KNET_WS_KEY_CHARS + 1];
std::atomic<uint32_t> g_connect_worker_done{0};
// Marks an attempt the caller still wants. A disconnect clears it while the thread may still be
// running, so it can be 0 with g_connect_thread set.
uint32_t g_lc_tcp_connecting = 0;

// Only the calling thread advances the counter, so a separate load and store are enough. Zero is
// skipped on wrap-around because g_connect_worker_gen starts at 0.
uint32_t next_generation()
{
    uint32_t g = g_connect_gen.load(std::memory_order_relaxed) + 1;
    if (g == 0)
        g = 1;
    g_connect_gen.store(g, std::memory_order_release);
    return g;
}

// Polled between the worker's blocking steps. A cancelled worker therefore finishes its current
// lookup, wait or handshake before it stops.
bool worker_stale(uint32_t gen)
{
    return g_connect_cancel.load(std::memory_order_acquire) != 0 ||
           g_connect_gen.load(std::memory_order_acquire) != gen;
}

// Accepts a null stream and an fd of -1. The stream is closed while its socket is still open. Only
// the local copies change, so callers clear their own handles.
void close_fd(int fd, platform::TlsStream* tls)
{
    platform::tls_close(&tls);
    if (fd >= 0)
        ::close(fd);
}

// A negative result with *would_block set means no data yet; the pumps treat any other result of 0
// or less as the end of the connection.
int link_recv(void* buf, size_t cap, int* would_block)
{
    return g_lc.tls != nullptr ? platform::tls_recv(g_lc.tls, buf, cap, would_block)
                               : knet_os_stream_recv(g_lc.sock, buf, cap, would_block);
}

// Waits for a non-blocking connect to settle. Poll also wakes for a failed connect, so SO_ERROR
// decides the outcome. An interrupted poll starts again with the full timeout.
bool wait_socket_connected(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, kConnectTimeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return false;
    int err = 0;
    socklen_t len = sizeof err;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

void set_blocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// Bounds the blocking TLS handshake, like the connect.
void set_io_timeout(int fd, int ms)
{
    // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Leaves the key in the caller's buffer, because the server's accept value is checked against it
// later, in pump_upgrade.
int lobby_send_ws_upgrade(int fd, platform::TlsStream* tls, const ConnectTarget& t, char* key)
{
    char request[kUpgradeBuffer];
    if (knet_ws_make_key(key) != 0)
        return kConnectSendFailed;
    const int n = knet_ws_format_upgrade(request, sizeof request, t.path, t.host, t.port, key);
    if (n < 0 || !lobby_send_all(fd, tls, reinterpret_cast<const uint8_t*>(request), size_t(n)))
        return kConnectSendFailed;
    return kConnectOk;
}

// On success the caller owns *out_fd and *tls. On every failure both are closed here, *out_fd is
// not written and *tls is null, so the worker then hands over -1 and null.
int connect_first_address(const ConnectTarget& t, platform::TlsStream** tls, char* key, int* out_fd)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    char service[16];
    std::snprintf(service, sizeof service, "%d", t.port);
    addrinfo* list = nullptr;
    if (::getaddrinfo(t.host, service, &hints, &list) != 0 || list == nullptr)
        return worker_stale(t.gen) ? kConnectStale : kConnectNoName;
    int fd = -1;
    // Each pass either breaks with a connected socket or leaves fd at -1, so the test after the
    // loop also covers a stop caused by staleness.
    for (addrinfo* a = list; a != nullptr && !worker_stale(t.gen); a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // Non-blocking for the connect, so that the wait can be limited by poll instead of the
        // system's own connect timeout.
        set_blocking(fd, false);
        const int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if ((rc == 0 || errno == EINPROGRESS || errno == EWOULDBLOCK) && (rc == 0 || wait_socket_connected(fd)))
            break;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(list);
    if (fd < 0)
        return worker_stale(t.gen) ? kConnectStale : kConnectNoAddress;
    // Blocking again, so the handshake and the upgrade request can wait for the socket;
    // lobby_send_all fails on a link that would block.
    set_blocking(fd, true);
    if (worker_stale(t.gen)) {
        ::close(fd);
        return kConnectStale;
    }
    if (t.secure) {
        set_io_timeout(fd, kConnectTimeoutMs);
        std::string why;
        *tls = platform::tls_client_open(fd, t.host, &why);
        if (*tls == nullptr) {
            std::fprintf(stderr, "psx_lobby: TLS to %s:%d failed: %s\n", t.host, t.port, why.c_str());
            ::close(fd);
            return kConnectTlsFailed;
        }
    }
    const int sent = lobby_send_ws_upgrade(fd, *tls, t, key);
    // Last check before the hand-over; a disconnect after this point is caught by the generation
    // test in lobby_finish_connect_worker.
    if (sent != kConnectOk || worker_stale(t.gen)) {
        close_fd(fd, *tls);
        *tls = nullptr;
        return sent != kConnectOk ? sent : kConnectStale;
    }
    *out_fd = fd;
    return kConnectOk;
}

void lobby_connect_worker(ConnectTarget target)
{
    platform::TlsStream* tls = nullptr;
    int fd = -1;
    const int rc = connect_first_address(target, &tls, g_connect_worker_key, &fd);
    g_connect_worker_fd.store(fd, std::memory_order_relaxed);
    g_connect_worker_tls.store(tls, std::memory_order_relaxed);
    g_connect_worker_rc.store(rc, std::memory_order_relaxed);
    g_connect_worker_gen.store(target.gen, std::memory_order_relaxed);
    // Must stay the last store: its release makes the fields above, and the key, visible to a
    // caller that sees done set.
    g_connect_worker_done.store(1, std::memory_order_release);
}

// The join has to come before the delete, since destroying a joinable std::thread terminates the
// program. It blocks until the worker returns.
void join_worker()
{
    if (g_connect_thread != nullptr) {
        g_connect_thread->join();
        delete g_connect_thread;
        g_connect_thread = nullptr;
    }
}

// Runs on the calling thread and either adopts the worker's socket into g_lc or closes it. A
// failed attempt leaves connected at 0.
void lobby_finish_connect_worker()
{
    join_worker();
    g_lc_tcp_connecting = 0;
    g_connect_worker_done.store(0, std::memory_order_relaxed);
    // exchange moves ownership out of the hand-over, so the same socket cannot be taken or closed
    // twice.
    const int fd = g_connect_worker_fd.exchange(-1, std::memory_order_acquire);
    platform::TlsStream* tls = g_connect_worker_tls.exchange(nullptr, std::memory_order_acquire);
    // A disconnect since the start has advanced the generation, so even a successful connection is
    // closed here.
    if (g_connect_worker_gen.load(std::memory_order_acquire) != g_connect_gen.load(std::memory_order_acquire) ||
        g_connect_worker_rc.load(std::memory_order_acquire) != kConnectOk) {
        close_fd(fd, tls);
        return;
    }
    g_lc.sock = fd;
    g_lc.tls = tls;
    // From here on the per-frame pump reads the socket, and it must not stall the caller.
    set_blocking(fd, false);
    lobby_copy(g_lc.ws_key, sizeof g_lc.ws_key, g_connect_worker_key);
    g_lc.peer_addr[0] = '\0';
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
        const void* addr = peer.ss_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr)
                                                      : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
        if (::inet_ntop(peer.ss_family, addr, g_lc.peer_addr, sizeof g_lc.peer_addr) == nullptr)
            g_lc.peer_addr[0] = '\0';
    }
    // Logs the address a host name resolved to; a URL that already holds that address prints
    // nothing.
    if (g_lc.peer_addr[0] != '\0' && std::strcmp(g_lc.peer_addr, g_lc.url_host) != 0)
        std::fprintf(stderr, "psx_lobby: WS connected peer %s (url host %s)\n", g_lc.peer_addr, g_lc.url_host);
    g_lc.connected = 1;
    g_lc.ws_open = 0;
    g_lc.hs_len = 0;
}

// Joins only once the worker has published its result, so the calling thread waits at most for the
// thread's last steps.
void take_worker_result_if_done()
{
    if (g_connect_worker_done.load(std::memory_order_acquire) != 0)
        lobby_finish_connect_worker();
}

void close_socket()
{
    close_fd(g_lc.sock, g_lc.tls);
    g_lc.sock = -1;
    g_lc.tls = nullptr;
}

// Parses the URL into url_host, url_port, url_path and url_secure; false when it names no host.
bool parse_url(const char* url)
{
    bool secure = false;
    if (std::strncmp(url, "wss://", 6) == 0) {
        secure = true;
        url += 6;
    } else if (std::strncmp(url, "ws://", 5) == 0) {
        url += 5;
    }
    const char* slash = std::strchr(url, '/');
    const size_t hp_len = slash != nullptr ? size_t(slash - url) : std::strlen(url);
    char hostport[kHostPortChars + 1];
    lobby_copy(hostport, sizeof hostport, std::string(url, hp_len < kHostPortChars ? hp_len : kHostPortChars).c_str());
    lobby_copy(g_lc.url_path, sizeof g_lc.url_path, slash != nullptr ? slash : "/");
    char* colon = std::strrchr(hostport, ':');
    int port = secure ? kSecureDefaultPort : PSX_LOBBY_DEFAULT_PORT;
    if (colon != nullptr && std::strchr(hostport, ']') == nullptr) {
        // Text that is not a number becomes 0, which the range test at the end refuses.
        port = std::atoi(colon + 1);
        *colon = '\0';
    }
    lobby_copy(g_lc.url_host, sizeof g_lc.url_host, hostport);
    g_lc.url_port = port;
    g_lc.url_secure = secure ? 1 : 0;
    return g_lc.url_host[0] != '\0' && port > 0 && port <= 65535;
}

// Dispatches the complete messages in rx_buf and keeps the remaining length, to which the next
// receive appends. It may disconnect, so callers must check connected before going on.
void drain_ws_pending()
{
    const auto on_text = [](const char* text, size_t, void*) { lobby_dispatch(text); };
    size_t len = size_t(g_lc.rx_len);
    const KNetWsTake took = knet_ws_take_frames(g_lc.rx_buf, &len, on_text, nullptr);
    g_lc.rx_len = len;
    if (took == KNET_WS_TAKE_CLOSED)
        psx_lobby_disconnect();
}

// Collects the upgrade answer; once it is whole and accepted the connection is open.
void pump_upgrade()
{
    int would_block = 0;
    // One byte is held back for the NUL that strstr needs.
    const size_t room = PSX_LOBBY_BUFFER - 1 - size_t(g_lc.hs_len);
    const int got = link_recv(g_lc.hs_buf + g_lc.hs_len, room, &would_block);
    if (got < 0 && would_block != 0)
        return;
    // A read that fills the room is treated as an oversized answer: on an empty buffer that is
    // 4095 bytes. It also means room never reaches 0 on a later call.
    if (got <= 0 || size_t(got) >= room) {
        psx_lobby_disconnect();
        return;
    }
    g_lc.hs_len += uint64_t(got);
    g_lc.hs_buf[g_lc.hs_len] = '\0';
    const char* blank = std::strstr(g_lc.hs_buf, "\r\n\r\n");
    if (blank == nullptr)
        return;
    const size_t head = size_t(blank - g_lc.hs_buf) + 4;
    if (!knet_ws_upgrade_accepted(g_lc.hs_buf, head, g_lc.ws_key)) {
        // Always found, because the blank line matched above itself contains a line end.
        const char* eol = std::strstr(g_lc.hs_buf, "\r\n");
        std::fprintf(stderr, "psx_lobby: WS upgrade refused (%.*s)\n", int(eol - g_lc.hs_buf), g_lc.hs_buf);
        psx_lobby_disconnect();
        return;
    }
    g_lc.ws_open = 1;
    // Bytes after the header already belong to WebSocket frames, so they move to rx_buf; dropping
    // them would lose the first messages and misalign the stream.
    const size_t rest = size_t(g_lc.hs_len) - head;
    std::memcpy(g_lc.rx_buf, g_lc.hs_buf + head, rest);
    g_lc.rx_len = rest;
    g_lc.hs_len = 0;
    lobby_flush_queue();
    drain_ws_pending();
}

void pump_frames()
{
    lobby_flush_queue();
    drain_ws_pending();
    // Reads until the link has no more data. The condition is tested again each round because a
    // dispatched message or a close frame can end the connection.
    while (g_lc.connected != 0) {
        // Still full after draining means one unfinished frame occupies the whole buffer and can
        // never be completed.
        if (g_lc.rx_len >= PSX_LOBBY_RX_BUFFER) {
            psx_lobby_disconnect();
            return;
        }
        int would_block = 0;
        const int got = link_recv(g_lc.rx_buf + g_lc.rx_len, PSX_LOBBY_RX_BUFFER - size_t(g_lc.rx_len), &would_block);
        if (got < 0 && would_block != 0)
            return;
        if (got <= 0) {
            psx_lobby_disconnect();
            return;
        }
        g_lc.rx_len += uint64_t(got);
        drain_ws_pending();
    }
}

}  // namespace

const char* psx_lobby_default_url()
{
    return s_url_env.text().empty() ? kDefaultUrl : s_url_env.text().c_str();
}

// Also drops the send queue, received bytes, lobby state and player id. It closes nothing: the
// socket and stream must be closed first, or their handles are lost.
void lobby_client_reset_keep_identity()
{
    char display_name[sizeof g_lc.display_name], game_name[sizeof g_lc.game_name];
    char game_version[sizeof g_lc.game_version], disc_fp[sizeof g_lc.disc_fp];
    lobby_copy(display_name, sizeof display_name, g_lc.display_name);
    lobby_copy(game_name, sizeof game_name, g_lc.game_name);
    lobby_copy(game_version, sizeof game_version, g_lc.game_version);
    lobby_copy(disc_fp, sizeof disc_fp, g_lc.disc_fp);
    // Static, so that a record with all its buffers is not built on the stack.
    static const PsxLobbyClient kInitial{};
    g_lc = kInitial;
    g_lc.sock = -1;
    lobby_copy(g_lc.display_name, sizeof g_lc.display_name, display_name);
    lobby_copy(g_lc.game_name, sizeof g_lc.game_name, game_name);
    lobby_copy(g_lc.game_version, sizeof g_lc.game_version, game_version[0] != '\0' ? game_version : "0.0.0");
    lobby_copy(g_lc.disc_fp, sizeof g_lc.disc_fp, disc_fp);
    for (int32_t& rtt : g_lc.seat_rtt_ms)
        rtt = -1;
}

// Returns 0 when the worker has started, or when a connection or attempt already exists, in which
// case url is ignored; -1 for a failed startup or a bad URL; -3 when no thread could be created.
// The connection itself completes later, through psx_lobby_pump.
int psx_lobby_connect(const char* url)
{
    if ((g_lc.connected != 0 && g_lc.sock >= 0) || g_lc_tcp_connecting != 0)
        return 0;
    // A worker left over from a disconnect is waited for here, which can block until its current
    // step ends. Its result is void by generation, so any socket it opened is closed.
    if (g_connect_thread != nullptr) {
        g_connect_cancel.store(1, std::memory_order_release);
        join_worker();
        take_worker_result_if_done();
    }
    lobby_close_services();
    close_socket();
    lobby_client_reset_keep_identity();
    if (knet_os_startup() != 0)
        return -1;
    if (url == nullptr)
        url = psx_lobby_default_url();
    if (!parse_url(url)) {
        std::fprintf(stderr, "psx_lobby: lobby URL has no usable host and port\n");
        return -1;
    }
    g_connect_cancel.store(0, std::memory_order_release);
    g_connect_worker_fd.store(-1, std::memory_order_relaxed);
    g_connect_worker_rc.store(-1, std::memory_order_relaxed);
    g_connect_worker_done.store(0, std::memory_order_release);
    ConnectTarget target{};
    lobby_copy(target.host, sizeof target.host, g_lc.url_host);
    target.port = g_lc.url_port;
    lobby_copy(target.path, sizeof target.path, g_lc.url_path);
    target.secure = g_lc.url_secure != 0;
    // Taken before the thread starts, so the worker does not see itself as stale.
    target.gen = next_generation();
    g_lc_tcp_connecting = 1;
    try {
        g_connect_thread = new std::thread(lobby_connect_worker, target);
    } catch (const std::system_error&) {
        // Cleared again, or later calls would report an attempt in progress and never retry.
        g_lc_tcp_connecting = 0;
        return -3;
    }
    return 0;
}

// Does not wait for a running worker: it is marked stale, and a later pump or connect collects it.
// The identity survives, so the caller can connect again at once.
void psx_lobby_disconnect()
{
    // Advanced before the result is looked at, so a connection that has just finished is closed
    // rather than adopted.
    next_generation();
    g_connect_cancel.store(1, std::memory_order_release);
    g_lc_tcp_connecting = 0;
    take_worker_result_if_done();
    lobby_close_services();
    close_socket();
    lobby_client_reset_keep_identity();
}

// Stays 1 after a disconnect until the old worker has been collected, so the caller has to keep
// pumping to see it drop.
int psx_lobby_connecting()
{
    return g_lc_tcp_connecting != 0 || g_connect_thread != nullptr ||
                   g_connect_worker_done.load(std::memory_order_acquire) != 0
               ? 1
               : 0;
}

// Call it regularly from the calling thread. The worker's result, the upgrade and all received
// messages are handled only here, or when the next connect or disconnect clears them.
void psx_lobby_pump()
{
    take_worker_result_if_done();
    if (g_lc.connected == 0 || g_lc.sock < 0)
        return;
    if (g_lc.ws_open == 0) {
        pump_upgrade();
        return;
    }
    pump_frames();
    // pump_frames may have disconnected, and that already closed the services pumped below.
    if (g_lc.connected == 0)
        return;
    lobby_host_adv_pump();
    lobby_lan_beacon_pump();
    lobby_rtt_pump();
    lobby_ice_rtt_pump();
    lobby_list_rtt_pump();
}
