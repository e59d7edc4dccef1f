// Persistent game options: settings of the game that live only in guest RAM, kept between runs in
// "<game id>.options" in the writable-state folder. Loaded when the runtime starts, handed back when
// the game stores a field's initial value, written from guest memory at process exit. Main thread.
#pragma once

#include <cstdint>

inline constexpr int kGameOptionsMaxFields = 32;
inline constexpr int kGameOptionsFormatVersion = 1;

// Arms persistence and loads the file. `sizes`: 2 means two bytes, anything else one. Null `mins`
// or `maxes` mean the full signed 32-bit range; a null name becomes "f". A null path or a count
// below 1 leaves persistence off; fields past the 32nd are ignored.
void game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes, const char* const* names,
                            const int32_t* mins, const int32_t* maxes, int count);
// The value the game should store at `addr`: the loaded value of the field there, else `value`.
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);
// Writes the file from guest memory; nothing when every field is 0 and no file gave values.
void game_options_save_now();
// The state as JSON, never past `size` bytes; the lengths the formatter reported, summed.
int game_options_debug_json(char* buf, int size);
