// The launcher's store of the gamepad mapping in input.ini: one global mapping of the 24 console
// inputs (launcher order), up to 16 per-gamepad profiles keyed by SDL GUID text with a display name
// and a dead zone, kept in memory and rewritten whole after every change. Lines of other sections
// survive every rewrite. UI thread only; every call names the file and loads it when needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kPadProfiles = 16;
inline constexpr int32_t kPadSourceKindButton = 1;
inline constexpr int32_t kPadSourceKindAxis = 2;

void kui_psx_pad_binds_init(const char* path);
// The edits save the file at once. When it cannot be saved the edit is undone in memory and they
// return false (0), with why in *error when given; an edit that finds nothing to change returns true.
// A bind for a new gamepad when all 16 profiles are in use is not kept: false, with why.
// Returns 0 when no profile is free for a new GUID (or the GUID is empty) or the file was not saved, else 1.
int kui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
bool kui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone,
                                    std::string* error = nullptr);
bool kui_psx_pad_binds_rename(const char* path, const char* guid, const char* name, std::string* error = nullptr);
bool kui_psx_pad_binds_delete(const char* path, const char* guid, std::string* error = nullptr);
bool kui_psx_pad_binds_set(const char* path, const char* guid, int index, int32_t kind, int32_t sdl_id,
                           int32_t direction, std::string* error = nullptr);
bool kui_psx_pad_binds_reset(const char* path, const char* guid, std::string* error = nullptr);
void kui_psx_pad_binds_label(const char* path, const char* guid, int index, char* out, size_t size);
int kui_psx_pad_binds_known_count(const char* path);
int kui_psx_pad_binds_known_at(const char* path, int position, char* guid, size_t guid_size, char* name,
                               size_t name_size);
void kui_psx_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
int kui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int kui_psx_pad_binds_deadzone(const char* path, const char* guid);
