/*
 * Collects the reply of one command in a single growing heap buffer that is reused by the next
 * command. The buffer must be reserved first; dbg_command_begin then empties it and opens it for
 * the send functions, and dbg_command_end closes it and returns the length. Text sent outside that
 * span is dropped. A separate flag carries the quit request.
 */
#include "runtime/diag/debug_reply_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/diag/debug_server.h"

namespace {

inline constexpr size_t kReplyStart = 64 * 1024;
inline constexpr size_t kReplyMax = 64u * 1024 * 1024;
inline constexpr size_t kFmtLocal = 64 * 1024;

char* s_resp_buf = nullptr;
size_t s_resp_len = 0;
size_t s_resp_cap = 0;
bool s_in_command = false;
bool s_quit_requested = false;

void reply_append(const char* text, size_t len)
{
    if (!s_in_command || s_resp_buf == nullptr)
        return;
    // One byte more than the text, for the newline that ends each piece.
    const size_t need = s_resp_len + len + 1;
    if (need > s_resp_cap) {
        size_t cap = s_resp_cap;
        // Doubling from 64 KiB lands exactly on the 64 MiB limit; a need of 200000 bytes goes
        // through 131072 to 262144.
        while (cap < need && cap <= kReplyMax / 2)
            cap *= 2;
        if (cap < need || cap > kReplyMax)
            return;  // a piece past 64 MiB is dropped; earlier pieces stay
        // Held apart from s_resp_buf because a failed realloc leaves the old block valid, with the
        // earlier pieces in it.
        char* grown = static_cast<char*>(std::realloc(s_resp_buf, cap));
        if (grown == nullptr)
            return;
        s_resp_buf = grown;
        s_resp_cap = cap;
    }
    std::memcpy(s_resp_buf + s_resp_len, text, len);
    s_resp_buf[s_resp_len + len] = '\n';
    s_resp_len += len + 1;
}

}  // namespace

bool dbg_reply_buffer_reserve()
{
    if (s_resp_buf == nullptr) {
        s_resp_buf = static_cast<char*>(std::malloc(kReplyStart));
        s_resp_cap = s_resp_buf != nullptr ? kReplyStart : 0;
    }
    return s_resp_buf != nullptr;
}

void dbg_command_begin()
{
    s_resp_len = 0;
    s_in_command = true;
}

size_t dbg_command_end()
{
    s_in_command = false;
    return s_resp_len;
}

bool dbg_command_running() { return s_in_command; }

const char* dbg_reply_buffer(size_t* len)
{
    *len = s_resp_len;
    // The text has no terminating null, so readers must use the length. A later append may move
    // the buffer.
    return s_resp_buf;
}

void dbg_request_quit() { s_quit_requested = true; }
bool dbg_quit_requested() { return s_quit_requested; }
void dbg_quit_clear() { s_quit_requested = false; }

void debug_server_send_line(const char* text)
{
    if (text != nullptr)
        reply_append(text, std::strlen(text));
}

void debug_server_send_fmt(const char* fmt, ...)
{
    if (!s_in_command)
        return;
    char local[kFmtLocal];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The second list serves the heap pass for texts that do not fit the local buffer; every
    // return path must end it.
    va_copy(again, ap);
    const int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (size_t(n) < sizeof local) {
        va_end(again);
        reply_append(local, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    va_end(again);
    reply_append(big.data(), size_t(n));
}
