// What the guest core asks of savestates at its safe points. Savestates are not built yet: no save
// or load request can be waiting, so every poll returns at once.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Non-zero when a save or load request is waiting.
inline int savestate_pending() { return 0; }
// Carries out a waiting request at this safe point.
inline void savestate_poll(CPUState* /*cpu*/, uint32_t /*resume_pc*/) {}
// After a handler returned to the same thread under the high-level scheduler.
inline void savestate_poll_irq_return(CPUState* /*cpu*/, uint32_t /*epc*/) {}
// Writes the boot-state capture file once when one was requested.
inline void boot_state_trigger_capture(CPUState* /*cpu*/) {}
// Rewind is not part of this system.
inline void psx_rewind_poll(CPUState* /*cpu*/, uint32_t /*pc*/) {}

// The rewind hooks of the host frame loop: the view never opens.
inline void psx_rewind_toggle() {}
inline void psx_rewind_note_frame() {}
inline void psx_rewind_present_tick(uint64_t /*ms*/) {}
inline int psx_rewind_is_open() { return 0; }
inline int psx_rewind_needs_present() { return 0; }
// The rewind view's overlay and how far it has slid in (0..1): never shown.
inline int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    *pixels = nullptr;
    *width = *height = 0;
    return 0;
}
inline float psx_rewind_slide() { return 0.0f; }

// The savestate menu's overlay and slot list as the host frame loop drives them. The menu's drawing
// is not built yet: its state is taken and nothing is shown; no save has failed.
inline void psx_savestate_menu_set_state(int /*open*/, int /*slot*/) {}
inline void psx_savestate_menu_set_runtime_ui(void* /*ui*/) {}
inline void psx_savestate_menu_note_slots_changed() {}
// The runtime settings view of the overlay: open flag, controller route, route change allowed.
inline void psx_savestate_menu_set_runtime_settings(int /*open*/, int /*ports_swapped*/, int /*route_allowed*/) {}
inline void psx_savestate_menu_note_runtime_changed() {}
inline int psx_savestate_menu_needs_present() { return 0; }
// The 640x480 overlay image while a menu shows; none yet.
inline int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    *pixels = nullptr;
    *width = *height = 0;
    return 0;
}
inline const char* savestate_last_status_detail() { return ""; }
