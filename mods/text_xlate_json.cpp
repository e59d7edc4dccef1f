// The diagnostic JSON replies of text translation, written into the caller's buffer.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"

namespace text_xlate {

namespace {

// Answers a diagnostic request by name with one JSON document in the caller's buffer.
// text_xlate_debug_json takes the state lock, builds a Reply over the buffer and passes both to
// the chosen writer, so the writers read the tables without locking. The list writers ask Reply
// for spare room before each element, and a buffer that runs short drops the later ones. Two
// requests also act: one reloads the tables, the other applies the VRAM patches before listing
// them.
inline constexpr int kVpatchReserve = 159, kGlyphReserve = 255, kCaptureReserve = 511, kHexReserve = 4;

// Appends into buf[0, size - 1) and keeps it terminated; a piece that does not fit is cut at the
// end and nothing more is taken.
class Reply {
public:
    // Needs a non-null buffer of at least one byte, because the terminator is written at once;
    // text_xlate_debug_json checks this first.
    Reply(char* buf, int size) : buf_(buf), size_(size) { buf_[0] = '\0'; }
    int used() const { return len_; }
    // With a size of 200 and a reserve of 255 the bound is negative, so the list stays empty.
    bool below(int reserve) const { return len_ < size_ - reserve; }

    void put(const char* text, size_t n)
    {
        // len_ never passes size_ - 1, so the difference is not negative before the cast; at zero
        // the copy takes nothing.
        const size_t room = size_t(size_ - 1 - len_);
        const size_t take = n < room ? n : room;
        std::memcpy(buf_ + len_, text, take);
        len_ += int(take);
        buf_[len_] = '\0';
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    [[gnu::format(printf, 2, 3)]] void format(const char* fmt, ...)
    {
        // One call adds at most 255 bytes, so text of open length goes through quoted() instead.
        char piece[256];
        va_list args;
        va_start(args, fmt);
        const int n = std::vsnprintf(piece, sizeof piece, fmt, args);
        va_end(args);
        if (n > 0)
            put(piece, size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
    }
    // A JSON string: quotes, backslashes and control characters escaped.
    void quoted(const std::string& text)
    {
        put("\"");
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                const char esc[2] = {'\\', char(c)};
                put(esc, 2);
            } else if (c < 0x20) {
                format("\\u%04x", c);
            } else {
                put(reinterpret_cast<const char*>(&c), 1);
            }
        }
        put("\"");
    }

private:
    char* buf_;
    int size_;
    int len_ = 0;
};

const char* flag(bool v) { return v ? "true" : "false"; }

void stats(const State& s, Reply& r)
{
    size_t glyph_patched = 0, inplace_patched = 0;
    uint64_t vram_applied = 0;
    for (const GlyphLabel& g : s.glyph_labels)
        glyph_patched += g.applied ? 1 : 0;
    for (const MsgInplace& m : s.msg_inplace)
        inplace_patched += m.applied ? 1 : 0;
    for (const VramPatch& p : s.vram_patches)
        vram_applied += p.hits;
    r.put("{\"lang\":");
    r.quoted(s.lang);
    r.format(",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%" PRIu64
             ",\"hits\":%" PRIu64,
             flag(s.apply_armed), flag(s.capture_on), s.table.size(), s.inv.size(), s.calls.load(), s.hits.load());
    r.format(",\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,"
             "\"vram_applied\":%" PRIu64 ",\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
             s.glyph_labels.size(), glyph_patched, s.glyph_pending.load(), s.vram_patches.size(), vram_applied,
             s.msg_inplace.size(), inplace_patched, s.msg_inplace_pending.load());
}

void vpatch(State& s, Reply& r)
{
    // Applied before the loop, so the hits listed below are read after this pass.
    const int now = s.apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    r.format("{\"applied_now\":%d,\"patches\":[", now);
    bool first = true;
    for (const VramPatch& p : s.vram_patches) {
        if (!r.below(kVpatchReserve))
            break;
        r.format("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%" PRIu64 "}", first ? "" : ",", p.x, p.y, p.w,
                 p.h, p.hits);
        first = false;
    }
    r.put("]}");
}

void glyph(const State& s, Reply& r)
{
    r.put("[");
    bool first = true;
    for (const GlyphLabel& g : s.glyph_labels) {
        if (!r.below(kGlyphReserve))
            break;
        r.format("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":", first ? "" : ",", g.addr, g.width,
                 flag(g.applied));
        r.quoted(g.text);
        r.put("}");
        first = false;
    }
    r.put("]");
}

// The inventory is a hash map, so the order is unspecified and a full buffer leaves out arbitrary
// entries. An element takes under 350 characters, 192 of them hex digits for 96 stored bytes, so
// the 511 held back covers it whole.
void captures(const State& s, Reply& r, bool todo_only)
{
    r.put("[");
    bool first = true;
    for (const auto& [hash, c] : s.inv) {
        if (todo_only && c.translated)
            continue;
        if (!r.below(kCaptureReserve))
            break;
        r.format("%s{\"hash\":\"%016" PRIx64 "\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,"
                 "\"count\":%" PRIu64 ",\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                 first ? "" : ",", hash, c.addr, c.pc, c.ra, unsigned(c.length), c.count,
                 c.term == kTermFfff ? "ffff" : "nul", flag(c.translated));
        for (size_t i = 0; i < c.stored && r.below(kHexReserve); ++i)
            r.format("%02x", c.text[i]);
        r.put("\"}");
        first = false;
    }
    r.put("]");
}

}  // namespace

}  // namespace text_xlate

using namespace text_xlate;

int text_xlate_debug_json(const char* request, char* buf, int size)
{
    if (buf == nullptr || size <= 0)
        return 0;
    State& s = state();
    const std::string req = request != nullptr ? request : "stats";
    Reply r(buf, size);
    // mtx is not recursive, so nothing called below may lock it again.
    std::lock_guard<std::mutex> lock(s.mtx);
    if (req == "reload") {
        load_tables_locked();
        r.format("{\"reloaded\":true,\"entries\":%zu}", s.table.size());
    } else if (req == "stats") {
        stats(s, r);
    } else if (req == "vpatch") {
        vpatch(s, r);
    } else if (req == "glyph") {
        glyph(s, r);
    } else {
        captures(s, r, req == "todo");
    }
    return r.used();
}
