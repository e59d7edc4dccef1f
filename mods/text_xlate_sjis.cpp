// Shift-JIS reading and classification of guest strings, and the UTF-8 to full-width encoder.
#include "mods/text_xlate_internal.h"

namespace text_xlate {

namespace {

// Reads strings out of guest RAM, judges them, and encodes translated text for the guest.
// sj_read_record copies a terminated string and rejects what is too short to be text, while
// sj_capture_worthy decides from byte statistics whether such bytes look Japanese. Both
// transcoders run UTF-8 through next_char, full_width and put_code, and differ in how they write
// control characters. Nothing is kept between calls; results go into the caller's buffers.
inline constexpr size_t kMinPairs = 2, kMinChars = 3, kMinCaptureBytes = 4, kMinKana = 2;
inline constexpr uint32_t kFullWidthAsciiFirst = 0xFF01, kFullWidthAsciiLast = 0xFF5E, kFullWidthOffset = 0xFEE0;
inline constexpr uint32_t kUnknown = 0xFFFFFFFF;

bool ascii_printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
bool half_width_kana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// The full-width codes of the ASCII punctuation 0x21-0x5F that are not letters or digits.
uint16_t punctuation(uint32_t c)
{
    switch (c) {
    case 0x21: return 0x8149; case 0x22: return 0x8168; case 0x23: return 0x8140; case 0x24: return 0x8190;
    case 0x25: return 0x8193; case 0x26: return 0x8195; case 0x27: return 0x8166; case 0x28: return 0x8169;
    case 0x29: return 0x816A; case 0x2A: return 0x8196; case 0x2B: return 0x817B; case 0x2C: return 0x8143;
    case 0x2D: return 0x817C; case 0x2E: return 0x8144; case 0x2F: return 0x815E; case 0x3A: return 0x8146;
    case 0x3B: return 0x8147; case 0x3C: return 0x8183; case 0x3D: return 0x8181; case 0x3E: return 0x8184;
    case 0x3F: return 0x8148; case 0x40: return 0x8197; case 0x5B: return 0x816D; case 0x5C: return 0x8140;
    case 0x5D: return 0x816E; case 0x5E: return 0x8140; case 0x5F: return 0x8151;
    default: return kFullWidthSpace;
    }
}

// The full-width code of one decoded character other than the three controls.
uint16_t full_width(uint32_t c)
{
    // Full-width forms fold onto ASCII first, so one set of ranges serves both: U+FF21 minus
    // 0xFEE0 is 'A', which gives 0x8260.
    if (c >= kFullWidthAsciiFirst && c <= kFullWidthAsciiLast)
        c -= kFullWidthOffset;
    if (c >= 'A' && c <= 'Z')
        return uint16_t(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z')
        return uint16_t(0x8281 + (c - 'a'));
    if (c >= '0' && c <= '9')
        return uint16_t(0x824F + (c - '0'));
    if (c >= 0x21 && c <= 0x5F)
        return punctuation(c);
    // Whatever has no mapping, kUnknown included, becomes a space, so the character still takes
    // its two bytes.
    return kFullWidthSpace;
}

// Decodes one UTF-8 character of one to three bytes at text[i]; kUnknown (one byte) for anything else.
uint32_t next_char(std::string_view text, size_t* i)
{
    const auto byte = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t b = byte(*i);
    size_t extra = 0;
    uint32_t c = 0;
    if (b < 0x80) {
        ++*i;
        return b;
    }
    if ((b & 0xE0) == 0xC0)
        extra = 1, c = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
        extra = 2, c = b & 0x0F;
    else {
        // Every failure path steps one byte, so the callers' loops always end; a four-byte
        // character yields four unknowns.
        ++*i;
        return kUnknown;
    }
    if (*i + extra >= text.size()) {
        ++*i;
        return kUnknown;
    }
    for (size_t k = 1; k <= extra; ++k) {
        if ((byte(*i + k) & 0xC0) != 0x80) {
            ++*i;
            return kUnknown;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 << 6 | 0x29 makes 0xE9.
        c = (c << 6) | (byte(*i + k) & 0x3F);
    }
    *i += extra + 1;
    return c;
}

void put_code(uint16_t code, bool low_first, std::vector<uint8_t>* out)
{
    const uint8_t hi = uint8_t(code >> 8), lo = uint8_t(code);
    out->push_back(low_first ? lo : hi);
    out->push_back(low_first ? hi : lo);
}

}  // namespace

bool sj_first_byte_textish(uint8_t b) { return ascii_printable(b) || half_width_kana(b) || sj_lead(b); }

// On false, out and *term may already have been changed; *len is written only on success. Leaving
// the RAM window ends the string as a zero byte does.
bool sj_read_record(const uint8_t* ram, uint32_t p, uint8_t* out, size_t* len, Term* term)
{
    if (!in_window(p))
        return false;
    const uint8_t first = ram[p & kRamMask];
    if (!(ascii_printable(first) || (first >= 0xA1 && first <= 0xFC) || (first >= 0x81 && first <= 0x9F)))
        return false;
    size_t n = 0, pairs = 0, chars = 0;
    for (uint32_t a = p;;) {
        if (!in_window(a) || ram[a & kRamMask] == 0x00) {
            *term = kTermNul;
            break;
        }
        const uint8_t b = ram[a & kRamMask];
        const bool next_in = in_window(a + 1);
        const uint8_t next = next_in ? ram[(a + 1) & kRamMask] : 0;
        // Both terminator tests come before the length test, so a string of exactly 511 bytes
        // passes when its terminator follows.
        if (b == 0xFF && next_in && next == 0xFF) {
            *term = kTermFfff;
            break;
        }
        if (n >= kMaxString - 1)
            return false;
        // Taking both bytes together keeps a trail byte such as 0x41 from counting as a letter.
        // Bytes that are neither pair, ASCII nor kana are stored but not counted.
        if (sj_lead(b) && next_in && sj_trail(next)) {
            if (n + 2 > kMaxString - 1)
                return false;
            out[n++] = b;
            out[n++] = next;
            ++pairs, ++chars;
            a += 2;
            continue;
        }
        out[n++] = b;
        if (ascii_printable(b) || half_width_kana(b))
            ++chars;
        ++a;
    }
    // One pair plus one letter makes two characters and is refused; two pairs or three single
    // characters pass.
    if (pairs < kMinPairs && chars < kMinChars)
        return false;
    *len = n;
    return true;
}

bool sj_capture_worthy(const uint8_t* bytes, size_t len)
{
    if (len < kMinCaptureBytes)
        return false;
    size_t pairs = 0, japanese = 0, kana = 0;
    for (size_t i = 0; i + 1 < len;) {
        const uint8_t lead = bytes[i], trail = bytes[i + 1];
        if (!(sj_lead(lead) && sj_trail(trail))) {
            ++i;
            continue;
        }
        ++pairs;
        if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA))
            ++japanese;
        // Lead 0x82 with a trail from 0x4F up also takes in the full-width digits and letters that
        // full_width() emits.
        if (lead == 0x83 || (lead == 0x82 && trail > 0x4E))
            ++kana;
        i += 2;
    }
    // At least 80% of the pairs must have a Japanese lead, and those pairs must fill half the
    // bytes: three with four ASCII letters give 12 >= 10, while two with six give 8 < 10 and fail.
    return pairs >= 1 && kana >= kMinKana && japanese * 5 >= pairs * 4 && japanese * 4 >= len;
}

void sj_transcode(std::string_view text, bool trail_first, std::vector<uint8_t>* out)
{
    out->clear();
    for (size_t i = 0; i < text.size();) {
        const uint32_t c = next_char(text, &i);
        if (c == '\n' || c == '\f' || c == '\r')
            out->push_back(uint8_t(c));
        else
            put_code(full_width(c), trail_first, out);
    }
}

// Controls take two bytes here as well, so the output is exactly twice the decoded character
// count; no terminator is added.
void sj_transcode_fixed(std::string_view text, const ControlCodes& controls, std::vector<uint8_t>* out)
{
    out->clear();
    for (size_t i = 0; i < text.size();) {
        const uint32_t c = next_char(text, &i);
        const uint16_t code = c == '\n' ? controls.lf : c == '\f' ? controls.ff : c == '\r' ? controls.cr : full_width(c);
        put_code(code, true, out);
    }
}

}  // namespace text_xlate
