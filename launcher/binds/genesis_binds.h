// The Genesis row's store (settings.ini, sections input.p1 and input.p2): per player twelve keys by
// scancode number and twelve gamepad sources. Writing a player replaces its lines in place.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kGenInputs = 12;

void kui_genesis_binds_init(const char* path);
// The edits return false when the file cannot be written: the edit is then undone and *error, when
// given, says why. An edit out of range changes nothing and returns true.
int32_t kui_genesis_binds_get_key(const char* path, int player, int input);
bool kui_genesis_binds_set_key(const char* path, int player, int input, int32_t code, std::string* error = nullptr);
// Kind 1 button, 2 axis, 0 none; an axis direction is -1 or +1, a button's 0.
void kui_genesis_binds_get_pad(const char* path, int player, int input, int32_t* kind, int32_t* id, int32_t* direction);
bool kui_genesis_binds_set_pad(const char* path, int player, int input, int32_t kind, int32_t id, int32_t direction,
                               std::string* error = nullptr);
bool kui_genesis_binds_reset(const char* path, int player, std::string* error = nullptr);
