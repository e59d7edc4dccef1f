/*
 * Writes debug replies as JSON text and works out which ring entries a listing should show. A
 * DbgReply collects text in one string: each value method first calls key(), which places the
 * comma and name, then appends its value. Long replies leave in pieces through
 * debug_server_send_line, and finish() closes whatever is still open. The plain error and success
 * replies skip the class and are sent in one call.
 */
#include "runtime/diag/debug_reply.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "runtime/diag/debug_request.h"
#include "runtime/diag/debug_server.h"

namespace {

// Pieces are handed over once they pass this size, so a long listing is appended as it grows.
inline constexpr size_t kPieceFlush = 32 * 1024;
inline constexpr size_t kEscapeBuffer = 1024;

// Formats into a small stack buffer first; a result of 256 characters or more is formatted again
// at its exact size. The first pass uses a copy because vsnprintf consumes its va_list, and the
// second pass still needs the arguments.
std::string vformat(const char* format, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (size_t(n) < sizeof small)
        return std::string(small, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, ap);
    big.resize(size_t(n));
    return big;
}

}  // namespace

DbgReply::DbgReply(int id)
{
    char head[48];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true", id);
    text_ = head;
    // The head already holds two members, so the first key at the outer level needs a comma.
    first_[0] = false;
    close_[0] = '}';
}

// A handler may return without calling finish(); the reply is still closed and sent here. Once
// constructed, a DbgReply therefore always produces a reply, even if no field was added.
DbgReply::~DbgReply()
{
    if (!finished_)
        finish();
}

void DbgReply::append(const char* text) { text_ += text; }

// A null key marks a list element: it gets the comma but no name. The flush check sits here,
// before the value is appended, so the newline that ends a piece falls between JSON tokens and
// never inside a string.
void DbgReply::key(const char* key)
{
    if (!first_[depth_])
        text_ += ',';
    first_[depth_] = false;
    if (key != nullptr) {
        text_ += '"';
        text_ += key;
        text_ += "\":";
    }
    if (text_.size() >= kPieceFlush)
        piece();
}

DbgReply& DbgReply::num(const char* k, int64_t v)
{
    key(k);
    append(std::to_string(v).c_str());
    return *this;
}

DbgReply& DbgReply::unum(const char* k, uint64_t v)
{
    key(k);
    append(std::to_string(v).c_str());
    return *this;
}

DbgReply& DbgReply::hex(const char* k, uint64_t v, int digits)
{
    key(k);
    char text[32];
    // The digit count is a minimum, not a cut: 0x12345 with 4 digits is written as "0x12345". The
    // value is quoted, since JSON has no hexadecimal numbers.
    std::snprintf(text, sizeof text, "\"0x%0*llX\"", digits, static_cast<unsigned long long>(v));
    append(text);
    return *this;
}

DbgReply& DbgReply::fmt(const char* k, const char* format, ...)
{
    key(k);
    va_list ap;
    va_start(ap, format);
    const std::string value = vformat(format, ap);
    va_end(ap);
    char escaped[kEscapeBuffer];
    text_ += '"';
    append(json_escape_string(escaped, sizeof escaped, value.c_str()));
    text_ += '"';
    return *this;
}

DbgReply& DbgReply::fmt_bare(const char* k, const char* format, ...)
{
    key(k);
    va_list ap;
    va_start(ap, format);
    text_ += vformat(format, ap);
    va_end(ap);
    return *this;
}

DbgReply& DbgReply::str(const char* k, const char* text)
{
    key(k);
    char escaped[kEscapeBuffer];
    text_ += '"';
    append(json_escape_string(escaped, sizeof escaped, text));
    text_ += '"';
    return *this;
}

DbgReply& DbgReply::hex_digits(const char* k, const std::string& digits)
{
    key(k);
    text_ += '"';
    text_ += digits;
    text_ += '"';
    return *this;
}

DbgReply& DbgReply::boolean(const char* k, bool v)
{
    key(k);
    append(v ? "true" : "false");
    return *this;
}

DbgReply& DbgReply::raw(const char* k, const char* json)
{
    key(k);
    // An absent or empty value becomes null, so the key just written is never left without a
    // value.
    append(json != nullptr && json[0] != '\0' ? json : "null");
    return *this;
}

DbgReply& DbgReply::members(const char* json)
{
    // Returning before the comma is placed keeps an empty insertion from leaving a stray
    // separator.
    if (json == nullptr || json[0] == '\0')
        return *this;
    if (!first_[depth_])
        text_ += ',';
    first_[depth_] = false;
    append(json);
    return *this;
}

DbgReply& DbgReply::begin_object(const char* k)
{
    key(k);
    text_ += '{';
    if (depth_ + 1 < kMaxDepth) {
        ++depth_;
        first_[depth_] = true;
        close_[depth_] = '}';
    }
    return *this;
}

DbgReply& DbgReply::begin_list(const char* k)
{
    key(k);
    text_ += '[';
    if (depth_ + 1 < kMaxDepth) {
        ++depth_;
        first_[depth_] = true;
        close_[depth_] = ']';
    }
    return *this;
}

DbgReply& DbgReply::end()
{
    // At the outer level this does nothing; that closing brace belongs to finish().
    if (depth_ > 0) {
        text_ += close_[depth_];
        --depth_;
    }
    return *this;
}

DbgReply& DbgReply::item_num(int64_t v) { return num(nullptr, v); }

DbgReply& DbgReply::item_hex(uint64_t v, int digits) { return hex(nullptr, v, digits); }

void DbgReply::piece()
{
    if (text_.empty())
        return;
    // The extra byte counts the newline added when the piece is stored, so size() stays exact
    // across pieces.
    written_ += text_.size() + 1;
    debug_server_send_line(text_.c_str());
    text_.clear();
}

void DbgReply::finish()
{
    if (finished_)
        return;
    while (depth_ > 0)
        end();
    text_ += '}';
    piece();
    finished_ = true;
}

void dbg_reply_error(int id, const char* message)
{
    char escaped[kEscapeBuffer];
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id,
                          json_escape_string(escaped, sizeof escaped, message));
}

void dbg_reply_err(int id, const char* message)
{
    char escaped[kEscapeBuffer];
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id,
                          json_escape_string(escaped, sizeof escaped, message));
}

void dbg_reply_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

namespace {

inline constexpr char kHexLower[] = "0123456789abcdef";

}  // namespace

std::string dbg_hex_bytes(const uint8_t* bytes, size_t n)
{
    std::string text(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        text[2 * i] = kHexLower[bytes[i] >> 4];
        text[2 * i + 1] = kHexLower[bytes[i] & 0xF];
    }
    return text;
}

std::string dbg_hex_u16(const uint16_t* values, size_t n)
{
    std::string text(n * 4, '0');
    for (size_t i = 0; i < n; ++i)
        for (int d = 0; d < 4; ++d)
            text[4 * i + size_t(d)] = kHexLower[(values[i] >> (12 - 4 * d)) & 0xF];
    // The highest digit comes first, whatever the host's byte order: 0x12AB becomes "12ab".
    return text;
}

// With 100 written, a capacity of 64 and 80 wanted, the count is cut to 64 and the window starts
// at sequence 36.
DbgRingWindow dbg_ring_window(uint64_t total, uint64_t capacity, uint64_t want)
{
    uint64_t count = want;
    if (count > total)
        count = total;
    if (count > capacity)
        count = capacity;
    return {total - count, count};
}

uint64_t dbg_ring_oldest(uint64_t total, uint64_t capacity) { return total < capacity ? 0 : total - capacity; }

uint64_t dbg_ring_newest(uint64_t total) { return total == 0 ? 0 : total - 1; }

bool dbg_request_window(int id, const char* request, const char* key, DbgSeqWindow* out)
{
    // The default of -1 stands for a missing key, so a negative sequence in the request gets the
    // same error.
    out->at = json_get_int(request, key, -1);
    if (out->at < 0) {
        dbg_reply_error(id, (std::string("missing ") + key).c_str());
        return false;
    }
    const int before = std::max(0, json_get_int(request, "before", kDbgWindowBefore));
    const int after = json_get_int(request, "after", kDbgWindowAfter);
    // With the defaults, sequence 20 gives 12 to 36, while sequence 5 gives 0 to 21. Comparing
    // before subtracting keeps a negative result out of the unsigned bound. The upper bound is not
    // checked against what the ring holds.
    out->lo = before < out->at ? uint64_t(out->at - before) : 0;
    out->hi = after < 0 ? uint64_t(out->at) : uint64_t(out->at) + uint64_t(after);
    return true;
}
