// Text translation: translation files in the game's "translations" folder replace the game's
// Shift-JIS text while it runs. Strings passed to guest functions are swapped for scratch copies
// under the guest stack, fixed labels, messages and separators are rewritten in RAM once their bytes
// appear, and matching VRAM rectangles are replaced after uploads. All of it depends only on the
// files and the guest state, so two machines with the same files see the same thing.
#pragma once

#include <cstdint>

struct CPUState;

// Chooses the language (PSX_LANG first, then `lang`), sets the folder to base/translations, reads
// PSX_XLATE_CAPTURE, loads the tables and installs the dispatch and VRAM-upload hooks.
void text_xlate_init(const char* base, const char* lang);
// Switches the language (PSX_LANG still wins) and reloads when it changed.
void text_xlate_set_language(const char* lang);
// A netplay session runs untranslated: peers could hold different files and nothing compares them.
// While on, applying is off whatever the language; the change reloads the tables.
void text_xlate_set_netplay(bool netplay);

// The dispatch hook: replaces translated strings that a0-a3 point at, collects untranslated ones
// and runs the fixed passes on one call in 512.
void text_xlate_on_dispatch(CPUState* cpu, uint32_t target);
// After a CPU-to-VRAM upload of the rectangle: writes the VRAM patches the rectangle covers.
void text_xlate_vram_upload(int x, int y, int w, int h);
// The diagnostic requests "reload", "stats", "vpatch", "glyph", "todo" and the capture listing.
// Returns the characters placed in buf (never more than size - 1, always terminated).
int text_xlate_debug_json(const char* request, char* buf, int size);
