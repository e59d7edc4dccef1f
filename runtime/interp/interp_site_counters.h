// Per-frame entry counters at the game's known re-entry sites: entries of the interpreter's
// dispatch at two addresses and of its hand-off into generated code at one, each with the largest
// count seen in a frame and a history of the last frames that had entries. The crash report carries
// them as a fragment.
#pragma once

#include <cstddef>
#include <cstdint>

// The game function whose re-entries from interpreted code are watched (the cross probe counts it too).
inline constexpr uint32_t kInterpHotEntry = 0x8001A954;
inline constexpr uint32_t kInterpSecondDispatchSite = 0x80046264;

// Called at every entry of the interpreter's dispatch and of its hand-off into generated code. Both
// notes are inline: the dispatch's is made at every dispatch, the hand-off's at every transfer of
// interpreted code.
void interp_site_note_dispatch_site(uint32_t pc);
inline void interp_site_note_dispatch(uint32_t pc)
{
    if (pc == kInterpHotEntry || pc == kInterpSecondDispatchSite) [[unlikely]]
        interp_site_note_dispatch_site(pc);
}
void interp_site_note_reentry_hot();
inline void interp_site_note_reentry(uint32_t pc)
{
    if (pc == kInterpHotEntry) [[unlikely]]
        interp_site_note_reentry_hot();
}

// Three indented key lines, "dispatch_8001A954", "dispatch_80046264" and "reentry_interp_8001A954",
// each ending with a comma and a newline; the characters written (never more than capacity - 1, and
// the text is terminated). Safe in a signal handler.
int dirty_ram_re954_json(char* buffer, size_t capacity);
