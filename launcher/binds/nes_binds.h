// The NES row's keyboard store (its own keybinds.ini): two players of eight keys, the Zapper
// switches and twelve camera keys. Edits change one key in place.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kNesKeys = 8;
inline constexpr int kNesPlayers = 2;
inline constexpr int kNesCameraKeys = 12;

// Loads the file, writes a whole new one when there is none, and adds missing camera keys.
void kui_nes_binds_init(const char* path);
int32_t kui_nes_binds_get(const char* path, int player, int input);
// The edits return false when the file cannot be written: the edit is then undone and *error, when
// given, says why. An edit out of range changes nothing and returns true.
bool kui_nes_binds_set(const char* path, int player, int input, int32_t code, std::string* error = nullptr);
bool kui_nes_binds_reset(const char* path, int player, std::string* error = nullptr);
void kui_nes_zapper_get(const char* path, bool* mouse, bool* crosshair);
bool kui_nes_zapper_set(const char* path, bool mouse, bool crosshair, std::string* error = nullptr);
int32_t kui_nes_camera_bind_get(const char* path, int key);
bool kui_nes_camera_bind_set(const char* path, int key, int32_t code, std::string* error = nullptr);
bool kui_nes_camera_bind_reset(const char* path, std::string* error = nullptr);
