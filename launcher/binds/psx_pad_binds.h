// The launcher's store of the gamepad mapping in input.ini: one global mapping of the 24 console
// inputs (launcher order), up to 16 per-gamepad profiles keyed by SDL GUID text with a display name
// and a dead zone, kept in memory and rewritten whole after every change. Lines of other sections
// survive every rewrite. UI thread only; every call names the file and loads it when needed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kPadProfiles = 16;
inline constexpr int32_t kPadSourceKindButton = 1;
inline constexpr int32_t kPadSourceKindAxis = 2;

void kui_psx_pad_binds_init(const char* path);
// Returns 0 when no profile is free for a new GUID (or the GUID is empty), else 1.
int kui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void kui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
void kui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void kui_psx_pad_binds_delete(const char* path, const char* guid);
void kui_psx_pad_binds_set(const char* path, const char* guid, int index, int32_t kind, int32_t sdl_id,
                           int32_t direction);
void kui_psx_pad_binds_reset(const char* path, const char* guid);
void kui_psx_pad_binds_label(const char* path, const char* guid, int index, char* out, size_t size);
int kui_psx_pad_binds_known_count(const char* path);
int kui_psx_pad_binds_known_at(const char* path, int position, char* guid, size_t guid_size, char* name,
                               size_t name_size);
void kui_psx_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
int kui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int kui_psx_pad_binds_deadzone(const char* path, const char* guid);
