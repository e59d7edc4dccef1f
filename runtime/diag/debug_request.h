// Reading the fields of a debug request. The request is one JSON object on one line, but fields are
// found by a plain text search for the quoted key, so numbers may come quoted or bare, in decimal,
// octal (leading 0) or hexadecimal ("0x").
#pragma once

#include <cstddef>
#include <cstdint>

// The first occurrence of "name" (quoted) in the request: skips spaces and colons and one opening
// quote, then reads a number with base prefixes; `fallback` when absent or not a number.
int json_get_int(const char* request, const char* name, int fallback);
// The value of "name" copied into out (at most cap - 1 characters): a quoted value up to its closing
// quote, a bare one up to a comma, a brace, a space or the end, a bare decimal rewritten as "0x%llX".
// Returns out, or null when the name is absent (out untouched).
const char* json_get_str(const char* request, const char* name, char* out, size_t cap);
// Escapes text for a JSON string (quote, backslash, control characters as \u00XX) into out; an
// escape that does not fit whole is left out. Returns out.
const char* json_escape_string(char* out, size_t cap, const char* text);

// A field read as hexadecimal text (optional "0x"), so a bare decimal reads as its own value; fills
// *value and returns true when the key is present.
bool json_get_hex(const char* request, const char* name, uint32_t* value);
// A field read as text and parsed with base prefixes as an unsigned 64-bit number.
bool json_get_u64(const char* request, const char* name, uint64_t* value);
// The same, signed.
bool json_get_i64(const char* request, const char* name, int64_t* value);

// "lo,hi; lo,hi ..." into {lo, hi} pairs masked to 29 bits: the count, 0 for an empty text, -1 for a
// malformed one, -2 for more than max pairs.
struct DebugRange {
    uint32_t lo, hi;
};
int psx_debug_parse_trace_ranges(const char* text, DebugRange* out, int max);
