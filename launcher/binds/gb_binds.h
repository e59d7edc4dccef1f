// The handheld row's keyboard store: one player, eight actions, kept in runtime_prefs.ini as
// "keyboard.<action>.0=key:<scancode>" lines among the runtime's other preferences.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kGbActions = 8;

// Loads the file (a null path loads nothing: the defaults stay).
void kui_gb_binds_init(const char* path);
int32_t kui_gb_binds_get(const char* path, int action);
// Stores the key and, when a path is given, writes it into the file. False when the file cannot be
// written: the edit is then undone and *error, when given, says why. Out of range changes nothing.
bool kui_gb_binds_set(const char* path, int action, int32_t code, std::string* error = nullptr);
bool kui_gb_binds_reset(const char* path, std::string* error = nullptr);
