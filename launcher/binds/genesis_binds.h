// The Genesis row's store (settings.ini, sections input.p1 and input.p2): per player twelve keys by
// scancode number and twelve gamepad sources. Writing a player replaces its lines in place.
#pragma once

#include <cstdint>

inline constexpr int kGenInputs = 12;

void kui_genesis_binds_init(const char* path);
int32_t kui_genesis_binds_get_key(const char* path, int player, int input);
void kui_genesis_binds_set_key(const char* path, int player, int input, int32_t code);
// Kind 1 button, 2 axis, 0 none; an axis direction is -1 or +1, a button's 0.
void kui_genesis_binds_get_pad(const char* path, int player, int input, int32_t* kind, int32_t* id, int32_t* direction);
void kui_genesis_binds_set_pad(const char* path, int player, int input, int32_t kind, int32_t id, int32_t direction);
void kui_genesis_binds_reset(const char* path, int player);
