// Ordering-table hints of another title: notes of batch and sibling ordering tables in one RAM window.
#include "runtime/widescreen/ws_config.h"

namespace {

// Remembers the latest accepted address per tag, plus the latest batch note and sibling, and
// returns them as hints. Nothing here clears them, so a hint lasts until a newer note replaces it.
// The lowest accepted address is nonzero, which lets 0 mean that none was noted.
inline constexpr uint32_t kHintLo = 0x800F0000u, kHintHi = 0x800F7FFFu;
// Tag words compared as little-endian u32 of their four characters.
constexpr uint32_t tag_word(const char (&s)[5])
{
    // The first character lands in the low byte, so "CODE" becomes 0x45444F43.
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
inline constexpr uint32_t kTagCode = tag_word("CODE");
inline constexpr uint32_t kTagGlow = tag_word("GLOW");
inline constexpr uint32_t kTagBox = tag_word("BOX_");

uint32_t s_last_note = 0;
uint32_t s_code = 0, s_glow = 0, s_box = 0;
uint32_t s_sibling = 0;

bool keepable(uint32_t a) { return (a & 3) == 0 && a >= kHintLo && a <= kHintHi; }

}  // namespace

uint32_t psx_qx_note_wood_batch_ot(uint32_t address)
{
    if (keepable(address))
        s_last_note = address;
    // The offset is returned even for a rejected address; one below the window wraps to a large
    // unsigned value.
    return address - kHintLo;
}

uint32_t psx_qx_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag)
{
    if (keepable(address)) {
        // An unknown tag still updates the general note.
        s_last_note = address;
        if (tag == kTagCode)
            s_code = address;
        else if (tag == kTagGlow)
            s_glow = address;
        else if (tag == kTagBox)
            s_box = address;
    }
    return address - kHintLo;
}

uint32_t psx_qx_wood_batch_ot()
{
    // Priority is fixed and ignores which tag was noted last; the general note serves only when no
    // tagged address exists.
    if (s_code)
        return s_code;
    if (s_glow)
        return s_glow;
    return s_box ? s_box : s_last_note;
}

uint32_t psx_qx_note_sibling_ot_hint(uint32_t address)
{
    if (keepable(address))
        s_sibling = address;
    return address - kHintLo;
}

uint32_t psx_qx_sibling_ot_hint() { return s_sibling; }
