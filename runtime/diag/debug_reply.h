// The debug commands' one reply writer: a JSON object that begins {"id":N,"ok":true and takes keys
// in order, with numbers, "0x%0*X" texts, escaped strings, nested objects and lists. The text is
// handed to the reply in pieces (each ends with a newline, as a long reply is sent), so a listing
// of a large ring never sits in one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class DbgReply {
public:
    explicit DbgReply(int id);
    ~DbgReply();
    DbgReply(const DbgReply&) = delete;
    DbgReply& operator=(const DbgReply&) = delete;

    DbgReply& num(const char* key, int64_t v);
    DbgReply& unum(const char* key, uint64_t v);
    // "0x" and `digits` upper-case hexadecimal digits (x8, x4, x2 ...).
    DbgReply& hex(const char* key, uint64_t v, int digits = 8);
    // Any printf-formatted string value (used for the few odd forms: "%08X", "0x%X", "%.1f").
    DbgReply& fmt(const char* key, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A bare value written by printf (a decimal with fraction digits).
    DbgReply& fmt_bare(const char* key, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // An escaped string, cut at the escape buffer's size.
    DbgReply& str(const char* key, const char* text);
    // A text of hexadecimal digits (a memory or VRAM dump): nothing to escape, written whole.
    DbgReply& hex_digits(const char* key, const std::string& digits);
    DbgReply& boolean(const char* key, bool v);
    // A JSON value produced elsewhere, inserted unchanged.
    DbgReply& raw(const char* key, const char* json);
    // Members produced elsewhere ("a":1,"b":2), placed after the last key.
    DbgReply& members(const char* json);

    // Nesting: a keyed object or list, or (key null) an element of the enclosing list.
    DbgReply& begin_object(const char* key = nullptr);
    DbgReply& begin_list(const char* key = nullptr);
    DbgReply& end();
    // List elements without a key.
    DbgReply& item_num(int64_t v);
    DbgReply& item_hex(uint64_t v, int digits = 8);

    // Bytes written so far in this reply (long listings stop at their size limits).
    size_t size() const { return written_ + text_.size(); }
    // Ends the current piece: appends it to the reply with a newline.
    void piece();
    // Closes the object (and anything left open) and appends the last piece.
    void finish();

private:
    void key(const char* key);
    void append(const char* text);

    std::string text_;
    size_t written_ = 0;
    static constexpr int kMaxDepth = 16;
    bool first_[kMaxDepth] = {};
    char close_[kMaxDepth] = {};
    int depth_ = 0;
    bool finished_ = false;
};

// The common error form {"id":N,"ok":false,"error":"message"}, and the form with "err" that a few
// commands and the busy reply use.
void dbg_reply_error(int id, const char* message);
void dbg_reply_err(int id, const char* message);
// The success reply with no fields.
void dbg_reply_ok(int id);

// The size limit of a long listing: count times a per-record figure less a margin, never below 0.
inline size_t dbg_reply_budget(int count, size_t per_record, size_t margin)
{
    const size_t all = size_t(count < 0 ? 0 : count) * per_record;
    return all > margin ? all - margin : 0;
}

// Bytes as lower-case hexadecimal, two digits each; 16-bit values as four digits each.
std::string dbg_hex_bytes(const uint8_t* bytes, size_t n);
std::string dbg_hex_u16(const uint16_t* values, size_t n);

// The window of a ring listing: the newest `want` of `total` entries still held by a ring of
// `capacity`, oldest first. The entry with sequence s lives at index s modulo the capacity.
struct DbgRingWindow {
    uint64_t first;  // first sequence shown
    uint64_t count;
};
DbgRingWindow dbg_ring_window(uint64_t total, uint64_t capacity, uint64_t want);
// The statistics of a ring: "oldest_seq" and "newest_seq" of the entries it holds.
uint64_t dbg_ring_oldest(uint64_t total, uint64_t capacity);
uint64_t dbg_ring_newest(uint64_t total);

// The "before" and "after" a window command takes when the request gives none.
inline constexpr int kDbgWindowBefore = 8;
inline constexpr int kDbgWindowAfter = 16;
// The sequences a window command asks for around the one in `key`: lo = at - before (before at least
// 0, cut at 0) to hi = at + after, both included; a negative after ends the window at `at`.
struct DbgSeqWindow {
    int at;
    uint64_t lo, hi;
};
// False, with the error "missing <key>" sent, when the request names no sequence.
bool dbg_request_window(int id, const char* request, const char* key, DbgSeqWindow* out);

// Walks `n` records in order (`at(i)` gives the i-th), emitting those `pass` accepts until `count`
// are emitted or the reply has reached `limit` bytes; with `pieces` each record ends a piece.
// Returns how many were emitted.
template <typename At, typename Pass, typename Emit>
uint64_t dbg_walk_filter(DbgReply& r, uint64_t n, uint64_t count, size_t limit, bool pieces, At at, Pass pass,
                         Emit emit)
{
    uint64_t emitted = 0;
    for (uint64_t i = 0; i < n && emitted < count && r.size() < limit; ++i) {
        const auto& e = at(i);
        if (!pass(e))
            continue;
        emit(r, e);
        ++emitted;
        if (pieces)
            r.piece();
    }
    return emitted;
}

// The same over the records a ring still holds (`total` ever written, `capacity` kept), oldest first,
// with no count.
template <typename Record, typename Pass, typename Emit>
uint64_t dbg_ring_filter(DbgReply& r, const Record* records, uint64_t total, uint64_t capacity, size_t limit,
                         bool pieces, Pass pass, Emit emit)
{
    const uint64_t available = total < capacity ? total : capacity;
    const uint64_t first = total - available;
    const auto at = [&](uint64_t i) -> const Record& { return records[(first + i) % capacity]; };
    return dbg_walk_filter(r, records != nullptr ? available : 0, UINT64_MAX, limit, pieces, at, pass, emit);
}
