// Text assembly that is safe inside a signal handler: appends into a caller's fixed buffer with no
// allocation, no locale and no stdio. A piece that does not fit whole is dropped and later pieces
// still try, so a full buffer truncates at a piece boundary. Optionally the buffer drains into a file
// descriptor through write(2) when it fills, for outputs larger than the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

class SafeText {
public:
    SafeText(char* buf, size_t cap) : buf_(buf), cap_(cap) {}
    // Drains into fd whenever a piece does not fit (-1: drop instead).
    void set_drain_fd(int fd) { fd_ = fd; }

    SafeText& str(const char* s);
    SafeText& str(const char* s, size_t n);
    SafeText& ch(char c) { return str(&c, 1); }
    SafeText& u64(uint64_t v);
    SafeText& i64(int64_t v);
    // Upper-case hex padded with zeros to at least `digits` digits, without a prefix.
    SafeText& hex(uint64_t v, int digits);
    // "0x%08X" in quotes: the form of every guest word in the reports.
    SafeText& qword32(uint32_t v) { return ch('"').str("0x").hex(v, 8).ch('"'); }
    // Bytes as lower-case hex pairs.
    SafeText& hex_bytes(const uint8_t* p, size_t n);
    // A text escaped for a JSON string: quotes and backslashes get a backslash; control characters
    // are dropped, or turned into spaces when ctrl_as_space; at most max_bytes of the source are used.
    SafeText& escaped(const char* s, size_t max_bytes, bool ctrl_as_space);

    // One key line of an indented JSON object: indent spaces, "name": value and a comma.
    SafeText& key(int indent, const char* name);
    SafeText& line_u64(int indent, const char* name, uint64_t v) { return key(indent, name).u64(v).str(",\n"); }
    SafeText& line_i64(int indent, const char* name, int64_t v) { return key(indent, name).i64(v).str(",\n"); }
    SafeText& line_word(int indent, const char* name, uint32_t v) { return key(indent, name).qword32(v).str(",\n"); }
    // "0x" and at least digits hex digits, quoted.
    SafeText& line_hex(int indent, const char* name, uint64_t v, int digits)
    {
        return key(indent, name).str("\"0x").hex(v, digits).str("\",\n");
    }

    // A mark of the current end, and a return to it (the next piece overwrites what followed).
    size_t size() const { return len_; }
    void truncate(size_t len) { len_ = len < len_ ? len : len_; }
    const char* data() const { return buf_; }
    // Writes what is buffered to the drain descriptor and empties the buffer.
    void flush();

private:
    bool room(size_t n);
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
    int fd_ = -1;
};

// write(2) of the whole range, retrying on short writes and interruptions; false on an error.
bool safe_write_all(int fd, const char* data, size_t size);
