// The debug server's transport: the listening socket, the I/O thread that reads one request line
// per connection, and the hand-over to the emulation thread, which runs the command inside
// debug_server_poll and leaves the reply for the I/O thread to send.
//
// Guards beyond the plain hand-over: a request must be one well-formed JSON object (or a bare
// command word) and must carry the token this start wrote to an owner-only file, since the port can
// write guest memory and end the process; and each request has a generation, so the reply of one
// that timed out is dropped instead of reaching the next client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "runtime/core/host_time.h"
#include "runtime/diag/debug_phase.h"
#include "runtime/diag/debug_reply_buffer.h"
#include "runtime/core/debug_rings.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/core/diag_folder.h"
#include "runtime/interp/lockstep.h"

namespace {

inline constexpr size_t kRequestMax = 8192;  // a line is cut at 8,191 bytes
inline constexpr size_t kSendChunk = 1024 * 1024;
inline constexpr int kSendTimeoutMs = 2000;
inline constexpr int kSendTotalMs = 15000;
inline constexpr int kAcceptRetryMs = 5;
inline constexpr int kReadPollMs = 100;
// A connection must send its whole request line, token included, within this limit.
inline constexpr int kRequestTimeoutMs = 5000;
inline constexpr size_t kPendingMax = 32;
inline constexpr int kWaitStepMs = 1000;
inline constexpr int kListenBacklog = 16;
inline constexpr size_t kTokenBytes = 16;
inline constexpr size_t kCommandName = 64;
inline constexpr size_t kTokenField = 64;
inline constexpr int kQuitSendWaitMs = 2000;
inline constexpr useconds_t kPostMortemPollUs = 1000;

enum class IoState { idle, pending, running, ready };

std::mutex s_io_mutex;
std::condition_variable s_io_resp_cv;
IoState s_io_state = IoState::idle;
std::string s_io_req;
uint64_t s_io_gen = 0;         // generation of the request in the slot
uint64_t s_io_waiting_gen = 0; // generation a client still waits for (0: none)
std::atomic<bool> s_io_running{false};
bool s_started = false;
std::thread s_io_thread;

int s_port = kDebugServerDefaultPort;
int s_bound_port = 0;
int s_listen = -1;
int s_listen_err = 0;
int s_reply_timeout_ms = kDebugReplyTimeoutMs;
std::string s_token;
std::atomic<uint64_t> s_tcp_send_stall_ms{0};

bool s_quit_sent = false;  // the quit reply has gone out (under the mutex)

uint64_t mono_ms()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Sends everything, in chunks of at most 1 MiB, giving up on a failed send or after 15 s.
void send_all_blocking(int fd, const char* data, size_t len)
{
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const uint64_t start = mono_ms();
    size_t done = 0;
    while (done < len && mono_ms() - start < uint64_t(kSendTotalMs)) {
        const size_t chunk = len - done < kSendChunk ? len - done : kSendChunk;
        const ssize_t n = ::send(fd, data + done, chunk, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::fcntl(fd, F_SETFL, flags);
    s_tcp_send_stall_ms += mono_ms() - start;
}

void send_text(int fd, const std::string& text) { send_all_blocking(fd, text.data(), text.size()); }

std::string error_line(int id, const char* message)
{
    return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"" + message + "\"}\n";
}

// The I/O thread's checks before a request reaches the emulation thread: a line that opens an
// object must be a whole JSON object, and every request must carry this start's token. Returns
// the refusal line, or empty when the request may go on.
std::string refuse_request(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    const bool object = first != std::string::npos && line[first] == '{';
    if (object && !nlohmann::json::accept(line))
        return error_line(0, "malformed request");
    const int id = json_get_int(line.c_str(), "id", 0);
    char token[kTokenField];
    if (json_get_str(line.c_str(), "token", token, sizeof token) == nullptr || s_token != token)
        return error_line(id, "bad or missing token");
    return {};
}

// Hands the request to the emulation thread and waits for its reply. Returns false on time-out.
bool hand_over(const std::string& line, std::string* reply)
{
    std::unique_lock<std::mutex> lock(s_io_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_reply_timeout_ms);
    // A request that timed out earlier may still be running: the slot is taken when it ends.
    while (s_io_state == IoState::running && s_io_running) {
        if (s_io_resp_cv.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
    s_io_req = line;
    const uint64_t gen = ++s_io_gen;
    s_io_waiting_gen = gen;
    s_io_state = IoState::pending;  // the emulation thread's next poll takes it
    while (s_io_running && !(s_io_state == IoState::ready && s_io_gen == gen)) {
        const auto step = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitStepMs);
        s_io_resp_cv.wait_until(lock, step < deadline ? step : deadline);
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    if (!(s_io_state == IoState::ready && s_io_gen == gen)) {
        // Busy: the request stays in the slot and still runs, but its reply goes nowhere.
        s_io_waiting_gen = 0;
        return false;
    }
    size_t len = 0;
    const char* text = dbg_reply_buffer(&len);
    reply->assign(text, len);
    s_io_state = IoState::idle;
    s_io_waiting_gen = 0;
    s_io_resp_cv.notify_all();
    return true;
}

// A connection whose request line is still arriving. The line carries the token, so a connection
// that has not sent a whole line within the request limit is closed; several may be open at once,
// and one that sends nothing delays no other.
struct PendingConnection {
    int fd = -1;
    uint64_t opened_ms = 0;
    size_t held = 0;
    char line[kRequestMax];
};

void serve_line(int fd, const std::string& line)
{
    if (line.find("\"ping\"") != std::string::npos) {
        send_text(fd, "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
        return;
    }
    const std::string refusal = refuse_request(line);
    if (!refusal.empty()) {
        send_text(fd, refusal);
        return;
    }
    std::string reply;
    if (hand_over(line, &reply))
        send_text(fd, reply);
    else
        send_text(fd, "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
}

// Reads what has arrived. True when the connection is done with: its line was served, it closed
// before a whole line, or it failed.
bool read_pending(PendingConnection& c)
{
    const ssize_t n = ::recv(c.fd, c.line + c.held, kRequestMax - 1 - c.held, 0);
    if (n < 0)
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    if (n == 0)
        return true;
    const void* nl = std::memchr(c.line + c.held, '\n', size_t(n));
    c.held += size_t(n);
    if (nl == nullptr && c.held < kRequestMax - 1)
        return false;
    size_t len = nl != nullptr ? size_t(static_cast<const char*>(nl) - c.line) : c.held;
    if (len > 0 && c.line[len - 1] == '\r')
        --len;
    serve_line(c.fd, std::string(c.line, len));
    std::lock_guard<std::mutex> lock(s_io_mutex);
    if (dbg_quit_requested()) {
        s_quit_sent = true;
        s_io_resp_cv.notify_all();
    }
    return true;
}

// Takes every connection waiting at the listener. When all places are taken, the oldest pending
// connection gives its place up, so a crowd of silent clients cannot lock the port.
void accept_pending(std::vector<std::unique_ptr<PendingConnection>>& pending)
{
    for (;;) {
        const int fd = ::accept4(s_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (pending.size() >= kPendingMax) {
            ::close(pending.front()->fd);
            pending.erase(pending.begin());
        }
        auto c = std::make_unique<PendingConnection>();
        c->fd = fd;
        c->opened_ms = mono_ms();
        pending.push_back(std::move(c));
    }
}

void io_thread_main()
{
    std::vector<std::unique_ptr<PendingConnection>> pending;
    std::vector<pollfd> polled;
    while (s_io_running) {
        polled.assign(1, pollfd{s_listen, POLLIN, 0});
        for (const auto& c : pending)
            polled.push_back(pollfd{c->fd, POLLIN, 0});
        if (::poll(polled.data(), nfds_t(polled.size()), kReadPollMs) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptRetryMs));
            continue;
        }
        // Serving one line may wait for the emulation thread, so each connection's limit is checked
        // against the clock of its own turn, and one past its limit is still read once: what it sent
        // while another was served counts.
        for (size_t i = pending.size(); i-- > 0;) {
            PendingConnection& c = *pending[i];
            const bool readable = (polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            const bool expired = mono_ms() - c.opened_ms >= uint64_t(kRequestTimeoutMs);
            const bool done = s_io_running && (readable || expired) && (read_pending(c) || expired);
            if (done || !s_io_running) {
                ::close(c.fd);
                pending.erase(pending.begin() + ptrdiff_t(i));
            }
        }
        if ((polled[0].revents & POLLIN) != 0 && s_io_running)
            accept_pending(pending);
    }
    for (const auto& c : pending)
        ::close(c->fd);
}

bool make_token()
{
    unsigned char bytes[kTokenBytes];
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return false;
    char text[kTokenBytes * 2 + 1];
    for (size_t i = 0; i < kTokenBytes; ++i)
        std::snprintf(text + i * 2, 3, "%02x", bytes[i]);
    std::string error;
    std::filesystem::path path;
    if (!diag_folder_file(kDebugTokenFileName, &path, &error))
        return false;
    if (!platform::write_file_atomic_private(path, text, kTokenBytes * 2, &error)) {
        std::fprintf(stdout, "corvane: debug server token not written: %s\n", error.c_str());
        return false;
    }
    s_token = text;
    return true;
}

bool open_listener(const DebugServerOptions& options)
{
    s_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s_listen < 0) {
        s_listen_err = errno;
        std::fprintf(stdout, "corvane: debug server socket() FAILED\n");
        return false;
    }
    const int yes = 1;
    ::setsockopt(s_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(s_port));
    if (::inet_pton(AF_INET, options.bind_host != nullptr ? options.bind_host : "127.0.0.1", &addr.sin_addr) != 1 ||
        ::bind(s_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s_listen, kListenBacklog) != 0) {
        s_listen_err = errno != 0 ? errno : EINVAL;
        std::fprintf(stdout, "corvane: debug server bind(%d) FAILED\n", s_port);
        ::close(s_listen);
        s_listen = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(s_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    s_bound_port = ntohs(addr.sin_port);
    std::fprintf(stdout, "corvane: debug server LISTENING on %s:%d\n", options.bind_host, s_bound_port);
    std::fflush(stdout);
    return true;
}

// After a fatal halt the dead machine stays open for inspection until a client quits. A halt inside
// a command ends at once, since the server does not serve a second command inside the first.
void serve_post_mortem()
{
    while (debug_server_can_serve()) {
        debug_server_serve_pending();
        ::usleep(kPostMortemPollUs);
    }
}

}  // namespace

void dbg_state_start_env();

int debug_server_init(int port)
{
    DebugServerOptions options;
    if (port > 0)
        options.port = port;
    return debug_server_init_with(options);
}

int debug_server_init_with(const DebugServerOptions& options)
{
    if (s_io_running)
        return 1;
    if (options.port >= 0)
        s_port = options.port;
    s_reply_timeout_ms = options.reply_timeout_ms > 0 ? options.reply_timeout_ms : kDebugReplyTimeoutMs;
    s_listen_err = 0;
    dbg_quit_clear();
    s_quit_sent = false;
    dbg_state_start_env();
    if (!make_token()) {
        std::fprintf(stdout, "corvane: debug server not started: no token\n");
        return 0;
    }
    if (!open_listener(options))
        return 0;
    dbg_phase_sampler_start();
    const bool have_reply = dbg_reply_buffer_reserve();
    dbg_state_init();
    if (have_reply) {
        s_io_running = true;
        s_io_thread = std::thread(io_thread_main);
        pthread_setname_np(s_io_thread.native_handle(), "psx-dbg-io");
    }
    debug_rings_arm();
    s_started = true;
    g_debug_server_serve = debug_server_serve_pending;
    psx_fatal_set_post_mortem(serve_post_mortem);
    return 1;
}

void debug_server_shutdown()
{
    s_io_running = false;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        s_io_resp_cv.notify_all();
    }
    if (s_io_thread.joinable() && s_io_thread.get_id() != std::this_thread::get_id())
        s_io_thread.join();
    if (s_listen >= 0) {
        ::close(s_listen);
        s_listen = -1;
    }
    s_bound_port = 0;
    std::lock_guard<std::mutex> lock(s_io_mutex);
    s_io_state = IoState::idle;
    s_io_waiting_gen = 0;
    s_started = false;
    g_debug_server_serve = nullptr;
}

int debug_server_port() { return s_bound_port; }

int debug_server_get_status(int* listen_error)
{
    if (listen_error != nullptr)
        *listen_error = s_listen_err;
    return s_listen >= 0 ? 1 : 0;
}

const char* debug_server_token() { return s_token.c_str(); }

uint64_t debug_server_send_stall_ms() { return s_tcp_send_stall_ms; }

bool debug_server_can_serve() { return s_started && s_io_running && !dbg_command_running(); }

size_t dbg_run_request(const std::string& request)
{
    dbg_command_begin();
    if (!request.empty()) {
        char name[kCommandName];
        if (json_get_str(request.c_str(), "cmd", name, sizeof name) == nullptr) {
            std::snprintf(name, sizeof name, "%s", request.c_str());
            size_t n = std::strlen(name);
            while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\r'))
                name[--n] = '\0';
        }
        const int id = json_get_int(request.c_str(), "id", 0);
        if (DbgHandler handler = dbg_find_command(name)) {
            ls_suppress_begin();
            handler(id, request.c_str());
            ls_suppress_end();
        } else {
            dbg_reply_error(id, "unknown command");
        }
    }
    return dbg_command_end();
}

void debug_server_serve_pending()
{
    if (dbg_command_running() || !s_io_running)
        return;
    std::string request;
    uint64_t gen = 0;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io_state != IoState::pending)
            return;
        request = s_io_req;
        gen = s_io_gen;
        s_io_state = IoState::running;
    }
    dbg_run_request(request);
    bool quit = false;
    {
        std::unique_lock<std::mutex> lock(s_io_mutex);
        const bool wanted = s_io_waiting_gen == gen;
        s_io_state = wanted ? IoState::ready : IoState::idle;
        s_io_resp_cv.notify_all();
        if (dbg_quit_requested()) {
            // The reply reaches its client before the process ends (a client that gave up gets none).
            if (wanted)
                s_io_resp_cv.wait_for(lock, std::chrono::milliseconds(kQuitSendWaitMs), [] { return s_quit_sent; });
            quit = true;
        }
    }
    if (quit) {
        psx_crash_trace_set_exit_origin("tcp_quit");
        debug_server_shutdown();
        std::exit(0);
    }
}

