// Savestates as the rest of the system meets them: the requests that stage a save or load of a slot,
// the poll that carries them out at the guest core's safe points, the status that the menus, the
// on-screen display and the debug server read (savestate_status.h), and the savestate menu's overlay
// image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/savestate_slots.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/savestate_status.h"
#include "runtime/savestate/savestate_store.h"

// The waiting slots and savestate_pending() are in savestate_slots.h; this answers the same out of
// line, for callers above the runtime.
int savestate_request_waiting();

// Player requests (refused during netplay) and the netplay layer's own; 1 when staged.
int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* data, size_t size);

// Carries out a waiting request at this safe point: the save first, then the load. A load that
// succeeds resumes guest execution at the restored PC and does not return.
void savestate_poll(CPUState* cpu, uint32_t hint_pc);
// At an interrupt return: unwinds to the flat scheduler for a waiting save when the context allows.
void savestate_poll_irq_return(CPUState* cpu, uint32_t resolved_pc);

// Forgets every request and status (start of a test or of a session).
void savestate_reset_requests();

// Rewind is not part of this system. The shell, the host frame loop, the interrupt check (through the
// core's poll hooks) and the presenters call it as if it were; they find it off and its view
// permanently closed.
inline void psx_rewind_poll(CPUState* /*cpu*/, uint32_t /*pc*/) {}
inline void psx_rewind_set_depth(int /*frames*/) {}
inline void psx_rewind_set_interval(int /*frames*/) {}
inline void psx_rewind_configure(uint32_t /*bios_checksum*/, uint32_t /*entry_pc*/) {}
inline void psx_rewind_shutdown() {}
inline void psx_rewind_note_frame() {}
inline void psx_rewind_move(int /*steps*/) {}
inline void psx_rewind_nav_held(int /*held*/) {}
inline void psx_rewind_present_tick(uint64_t /*ms*/) {}
inline int psx_rewind_enabled() { return 0; }
inline int psx_rewind_is_open() { return 0; }
inline int psx_rewind_needs_present() { return 0; }
inline int psx_rewind_toggle() { return 0; }
inline int psx_rewind_cancel() { return 0; }
inline int psx_rewind_accept() { return 0; }
// The rewind view's overlay and how far it has slid in (0..1): never shown.
inline int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    *pixels = nullptr;
    *width = *height = 0;
    return 0;
}
inline float psx_rewind_slide() { return 0.0f; }

// The savestate menu's overlay image as the host frame loop and the presenters drive it.
void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_set_runtime_ui(void* ui);
void psx_savestate_menu_note_slots_changed();
int psx_savestate_menu_set_runtime_settings(int open, int swapped, int available);
void psx_savestate_menu_note_runtime_changed();
int psx_savestate_menu_needs_present();
// 1 with the 640 x 480 ARGB image while a view is open; 0 with null, 0, 0 otherwise.
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
