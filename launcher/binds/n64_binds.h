// The N64 row's store (input.cfg): for the keyboard device and the shared gamepad device, 18
// inputs with two slots each; each slot a kind and a value. Every change rewrites the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kN64Devices = 2;  // 0 kb, 1 pad
inline constexpr int kN64Inputs = 18;
inline constexpr int kN64Slots = 2;

enum N64BindKind : int32_t {
    kN64Unset = 0, kN64Key = 1, kN64Button = 2, kN64AxisPos = 3, kN64AxisNeg = 4,
    kN64JoyButton = 5, kN64JoyAxisPos = 6, kN64JoyAxisNeg = 7,
};

void kui_n64_binds_init(const char* path);
// Kind 0 and value -1 out of range.
void kui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind, int32_t* value);
// The edits return false when the file cannot be written: the edit is then undone and *error, when
// given, says why. An edit out of range changes nothing and returns true.
bool kui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value,
                       std::string* error = nullptr);
bool kui_n64_binds_reset_device(const char* path, int device, std::string* error = nullptr);
void kui_n64_binds_label(int32_t kind, int32_t value, char* text, size_t size);
