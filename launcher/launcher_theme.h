// The launcher's colour theme: one palette per console family, chosen by the host's system id, and
// the sizes every screen reads. One theme lives for one launcher run.
#pragma once

#include <cstdint>

struct LauncherColor {
    float r, g, b, a;
};

struct LauncherTheme {
    LauncherColor bg, bg_alt, panel, panel_hi, control, control_hover, border, accent, accent_dim, on_accent, link,
        text, text_dim, ok, warn, focus, shadow;
    float gap_small, gap, pad, window_padding, frame_rounding, window_rounding, row_height, font_size, size_large,
        size_small, focus_ring_width;
    int32_t scanlines;  // not 0: thin lines in the shadow colour over the whole window
};

// Fills the theme for a system id ("psx", "gba", ...; letters in any case). Null or unknown ids
// take the default palette.
void launcher_theme_fill(LauncherTheme* theme, const char* system_id);
