// The C interface through which plug-in code reads its options and resources and touches the
// running machine. Texts out of it go into a caller buffer: copied whole with the terminating zero,
// only when not empty and the buffer holds it; otherwise 0 and an empty buffer. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using PsxModFunctionEntryCallback = void (*)(void* context, uint32_t pc);

// The effective value of an option of the player's current selection; 0 without a plan in force.
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* dst,
                         size_t dst_len);
// The path of a resource of the running plug-in's own feature; 0 outside a plug-in callback.
int psx_mod_current_resource_path(const char* resource_id, char* dst, size_t dst_len);
int psx_mod_game_started(void);

uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
// Stores an instruction word and marks it as changed code.
void psx_mod_write_code_word(uint32_t address, uint32_t word);

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);
int psx_mod_widescreen_x_margin(void);

// 1 when added; 0 for an empty id, PC 0, a null callback or an id and PC already registered.
int psx_mod_register_function_entry_plugin(const char* plugin_id, uint32_t pc, PsxModFunctionEntryCallback callback);
// Calls every callback registered for exactly this PC (no address masking), in registration order.
void psx_mod_function_entry(void* context, uint32_t pc);

// Served by the host frame loop. A frame hook is called once per frame, after the others
// registered before it; a null one is ignored.
void mod_register_frame_hook(void (*fn)());
// Switches the 60 FPS frame smoothing on (non-zero) or off; returns the state now in force (1 or 0).
int psx_smooth_60fps_set(int on);

}
