// A check of the text in a drawn frame, for the photographs the scripted UI driver takes: how many
// glyphs were drawn as the fall-back box (a character the fonts lack), and how many were cut through
// at the side of the box they stand in (a label wider than its button, column or window; a label
// whose cut falls exactly between two glyphs leaves nothing to see and is not counted).
#pragma once

#include <string>
#include <vector>

struct ImDrawData;

struct LauncherTextAudit {
    int glyphs = 0;  // every glyph drawn
    int fallback_glyphs = 0;
    int cut_glyphs = 0;
    std::vector<std::string> where;  // "fallback x,y" or "cut x,y" of the first few, in screen pixels
};

// Reads the frame's draw lists (after ImGui::Render, with the current font atlas).
LauncherTextAudit launcher_text_audit(const ImDrawData* data);

// Writes the audit of the frame just drawn to "<png_path>.txt": "fallback_glyphs N", "cut_glyphs N",
// "glyphs N", then the places. Registered as the scripted driver's photograph hook.
void launcher_text_audit_write(const char* png_path);
