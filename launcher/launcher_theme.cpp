/*
 * Fills the launcher's colours and sizes from one base theme. launcher_theme_fill first copies the
 * PlayStation theme whole and then, for other system ids, overwrites the background, accent, link,
 * on-accent and scanline fields from the first palette whose prefix fits. The sizes and the
 * remaining colours are thus the same for all systems.
 */
#include "launcher/launcher_theme.h"

namespace {

constexpr LauncherColor kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// The PlayStation palette; the other families change its background and accent.
constexpr LauncherTheme kPsxTheme = {
    {0.039f, 0.047f, 0.078f, 1.0f}, {0.063f, 0.078f, 0.122f, 1.0f}, {0.071f, 0.094f, 0.149f, 1.0f},
    {0.110f, 0.153f, 0.251f, 1.0f}, {0.086f, 0.114f, 0.180f, 1.0f}, {0.129f, 0.176f, 0.271f, 1.0f},
    {0.157f, 0.196f, 0.282f, 1.0f}, {0.180f, 0.490f, 1.000f, 1.0f}, {0.102f, 0.353f, 0.839f, 1.0f},
    kWhite,                         {0.180f, 0.490f, 1.000f, 1.0f}, {0.910f, 0.925f, 0.961f, 1.0f},
    {0.494f, 0.541f, 0.639f, 1.0f}, {0.275f, 0.890f, 0.608f, 1.0f}, {0.961f, 0.698f, 0.235f, 1.0f},
    {0.220f, 0.882f, 0.902f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.18f},
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
    0};

// on_accent counts only while on_accent_is_bg is false. The "gb" row sets the flag, so its
// on-accent colour is its own dark background and its kWhite is ignored.
struct Palette {
    const char* prefix;  // matched against the start of the system id
    LauncherColor bg;
    LauncherColor accent;
    bool on_accent_is_bg;
    LauncherColor on_accent;
    int32_t scanlines;
};

// In the order the prefixes are tried: "gba" and "gbc" before plain "gb".
constexpr Palette kPalettes[] = {
    {"gba", {0.047f, 0.043f, 0.090f, 1.0f}, {0.463f, 0.427f, 0.945f, 1.0f}, false, kWhite, 0},
    {"gbc", {0.055f, 0.039f, 0.063f, 1.0f}, {0.859f, 0.239f, 0.616f, 1.0f}, false, kWhite, 0},
    {"gb", {0.043f, 0.055f, 0.031f, 1.0f}, {0.545f, 0.675f, 0.059f, 1.0f}, true, kWhite, 0},
    {"ge", {0.035f, 0.047f, 0.075f, 1.0f}, {0.090f, 0.635f, 0.902f, 1.0f}, false, kWhite, 1},
    {"n64", {0.075f, 0.078f, 0.086f, 1.0f}, {0.878f, 0.227f, 0.184f, 1.0f}, false, kWhite, 0},
    {"nes", {0.051f, 0.055f, 0.063f, 1.0f}, {0.898f, 0.196f, 0.153f, 1.0f}, false, kWhite, 1},
    {"nds", {0.035f, 0.043f, 0.055f, 1.0f}, {0.078f, 0.788f, 0.886f, 1.0f}, false,
     {0.020f, 0.043f, 0.055f, 1.0f}, 0},
};
constexpr Palette kDefaultPalette = {
    "", {0.039f, 0.051f, 0.086f, 1.0f}, {0.604f, 0.361f, 1.000f, 1.0f}, false, kWhite, 1};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Only the text is folded, so a prefix must be written in lower case to match at all. A text
// shorter than the prefix fails at its end: "g" against "gb" stops at the second character.
bool starts_with_ci(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text == '\0' || lower_ascii(*text) != *prefix)
            return false;
    return true;
}

}  // namespace

void launcher_theme_fill(LauncherTheme* theme, const char* system_id)
{
    if (theme == nullptr)
        return;
    *theme = kPsxTheme;
    // After the copy the PlayStation theme is already complete. A null id does not stop here but
    // goes on to the default palette.
    if (system_id != nullptr && starts_with_ci(system_id, "ps"))
        return;
    const Palette* palette = &kDefaultPalette;
    if (system_id != nullptr)
        for (const Palette& p : kPalettes)
            if (starts_with_ci(system_id, p.prefix)) {
                palette = &p;
                // The first hit must win: "GBA" also starts with "gb" and would otherwise end with
                // the plain "gb" palette.
                break;
            }
    theme->bg = palette->bg;
    theme->accent = palette->accent;
    theme->link = palette->accent;
    theme->on_accent = palette->on_accent_is_bg ? palette->bg : palette->on_accent;
    theme->scanlines = palette->scanlines;
}
