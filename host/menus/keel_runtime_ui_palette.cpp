/*
 * Finds the colour row for a system id by a linear, case-insensitive prefix search over a constant
 * table, and returns a reference into that table, valid for the whole run.
 */
#include "host/menus/keel_runtime_ui_palette.h"

#include <cctype>
#include <cstring>
#include <iterator>

namespace {

// First match wins; the last row is the fall-back.
const KeelRuntimeUiPalette kPalettes[] = {
    {"ps", 0x121725, 0x2D7CFF, 0x7D89A2, 0xE8EBF5, 0x283147, 0x202C45},
    {"gba", 0x17152A, 0x766CF0, 0x8582A4, 0xEBEAF4, 0x342F52, 0x292545},
    {"gbc", 0x1A121D, 0x9A5CFF, 0x97899E, 0xEEEAF0, 0x3B2943, 0x2D1F34},
    {"gb", 0x141A0F, 0x9A5CFF, 0x8A9279, 0xE9ECDF, 0x2D381F, 0x232C18},
    {"ge", 0x111725, 0x16A1E6, 0x7E8AA3, 0xE9ECF5, 0x25344B, 0x1F2C43},
    {"nds", 0x13151A, 0x5392EC, 0x8E97A2, 0xEBEFF4, 0x343B44, 0x212A30},
    {"n64", 0x181A1D, 0x3473DF, 0x898E97, 0xECEDF0, 0x34363B, 0x2C2E34},
    {"nes", 0x181B1E, 0xE43127, 0x898E95, 0xEBEBED, 0x33373C, 0x2C2F36},
    {"", 0x131A28, 0x9A5CFF, 0x8690A8, 0xEBEDF6, 0x2B3550, 0x242F46},
};

}  // namespace

const KeelRuntimeUiPalette& keel_runtime_ui_palette(const char* system_id)
{
    const char* id = system_id != nullptr ? system_id : "";
    // Row order matters: "gba" and "gbc" stand before "gb", which would otherwise take both.
    for (const KeelRuntimeUiPalette& p : kPalettes) {
        const size_t n = std::strlen(p.prefix);
        bool match = true;
        // The end of a short id fails the match before any later byte is read: "g" against "gb"
        // stops at i = 1.
        for (size_t i = 0; i < n && match; ++i)
            match = id[i] != '\0' && std::tolower(static_cast<unsigned char>(id[i])) == p.prefix[i];
        if (match)
            return p;
    }
    return kPalettes[std::size(kPalettes) - 1];
}
