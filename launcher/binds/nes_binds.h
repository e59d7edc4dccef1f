// The NES row's keyboard store (its own keybinds.ini): two players of eight keys, the Zapper
// switches and twelve camera keys. Edits change one key in place.
#pragma once

#include <cstdint>

inline constexpr int kNesKeys = 8;
inline constexpr int kNesPlayers = 2;
inline constexpr int kNesCameraKeys = 12;

// Loads the file, writes a whole new one when there is none, and adds missing camera keys.
void kui_nes_binds_init(const char* path);
int32_t kui_nes_binds_get(const char* path, int player, int input);
void kui_nes_binds_set(const char* path, int player, int input, int32_t code);
void kui_nes_binds_reset(const char* path, int player);
void kui_nes_zapper_get(const char* path, bool* mouse, bool* crosshair);
void kui_nes_zapper_set(const char* path, bool mouse, bool crosshair);
int32_t kui_nes_camera_bind_get(const char* path, int key);
void kui_nes_camera_bind_set(const char* path, int key, int32_t code);
void kui_nes_camera_bind_reset(const char* path);
