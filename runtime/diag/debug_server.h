// The debug server: its start, stop and status, the reply writing of its commands and the input
// overrides. Its commands live in the dbg_cmd_*.cpp files beside this one. It reads every device;
// the recording side it reads and the devices write (the contract words, the rings, the RAM read
// watch, the poll point and the fatal halt) lies below, in the headers included here for its users.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/debug_poll.h"
#include "runtime/core/debug_words.h"
#include "runtime/diag/dispatch_rings.h"
#include "runtime/core/fatal_halt.h"
#include "runtime/core/ram_read_watch.h"

// The server: one JSON request line per connection on a local TCP port, run on the emulation thread
// between two guest instructions, answered and closed. Nothing starts it in the product; developer
// builds and tests call debug_server_init.
inline constexpr int kDebugServerDefaultPort = 4370;
inline constexpr int kDebugReplyTimeoutMs = 30000;
inline constexpr const char* kDebugTokenFileName = "debug_server_token";
struct DebugServerOptions {
    int port = kDebugServerDefaultPort;  // 0: any free port (tests), read back with debug_server_port
    const char* bind_host = "127.0.0.1";  // loopback unless a setting asks for another address
    int reply_timeout_ms = kDebugReplyTimeoutMs;  // how long a client waits for the emulation thread
};
// Starts the server with the default options and `port` when positive. Returns 1 when listening.
int debug_server_init(int port);
int debug_server_init_with(const DebugServerOptions& options);
// Stops the I/O thread and closes the socket; the rings and the phase sampler stay.
void debug_server_shutdown();
// The bound port (0 when not listening) and the last socket error (0 when none).
int debug_server_port();
int debug_server_get_status(int* listen_error);
// The token a request must carry in its "token" field: written at start to the owner-only file
// kDebugTokenFileName in the diagnostics folder. Empty before start.
const char* debug_server_token();
// Milliseconds spent sending replies, summed (the freeze heartbeat's "tcp_send_stall_ms").
uint64_t debug_server_send_stall_ms();

// Serves a pending request, if any, on the calling (emulation) thread; debug_server_poll reaches it
// while the server runs.
void debug_server_serve_pending();
// True while started and not inside a command: a poll can serve a request.
bool debug_server_can_serve();
// The per-frame recorder (no caller in this program): fills the frame history, the display ring and
// the fingerprint ring for the frame counter, advances it and returns the fingerprint ring's head.
uint32_t debug_server_record_frame();

// Reply building, for the commands: pieces appended to the reply of the running command, each
// followed by a newline; nothing happens outside a command.
void debug_server_send_line(const char* text);
void debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Input overrides, for a host input path to consult each frame (none does in this system).
int32_t debug_server_get_input_override();
int debug_server_get_axis_override(uint8_t axes[4]);
int debug_server_turbo_enabled();

// The cycle watch and the one-shot dirty-address break, given each PC to look at (no caller in
// this program): records the watch's hits, and returns 1 when the break fires at pc.
int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState* cpu);
