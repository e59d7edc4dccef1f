// The runtime settings menu's colours, chosen by the host's system_id: the software renderer draws
// with them as they stand and the Dear ImGui renderer makes its theme from them.
#pragma once

#include <cstdint>

// Colours 0xRRGGBB.
struct KeelRuntimeUiPalette {
    const char* prefix;  // the system_id beginning that selects the row (case-insensitive)
    uint32_t panel, accent, secondary, primary, rule, highlight;
};

// The first row whose prefix the system_id begins with; the fall-back row for anything else or null.
const KeelRuntimeUiPalette& keel_runtime_ui_palette(const char* system_id);
