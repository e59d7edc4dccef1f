// settings.toml: the player's own choices. Every value carries a set flag: only flagged values
// override the game's defaults and only flagged values are written back, so a value the player never
// chose is never frozen into the file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "config/user_settings_record.h"

namespace CorvaneV4 {

// The per-port key names; index i belongs to port i + 1.
inline constexpr std::array<const char*, kSettingsPorts> kDevKeys = {"p1_device", "p2_device", "p3_device",
                                                                     "p4_device", "p5_device"};
inline constexpr std::array<const char*, kSettingsPorts> kAnalogKeys = {"p1_analog", "p2_analog", "p3_analog",
                                                                        "p4_analog", "p5_analog"};
inline constexpr std::array<const char*, kSettingsPorts> kModeKeys = {"p1_mode", "p2_mode", "p3_mode", "p4_mode",
                                                                      "p5_mode"};
inline constexpr std::array<const char*, kSettingsPorts> kDzKeys = {"p1_deadzone", "p2_deadzone", "p3_deadzone",
                                                                    "p4_deadzone", "p5_deadzone"};

// Never fails on content: a missing file gives the defaults, an unparsable one the defaults with
// `parse_error` set, and a bad single value is ignored.
UserSettings load_user_settings(const std::filesystem::path& path);

// Replaces the whole file (through a temporary file and a rename); true when it was written.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

// "hybrid" and "analog" 1, "digital" 2 (case-insensitive); anything else gives `fallback`.
int32_t pad_mode_from_settings_string(std::string_view text, int32_t fallback);
// "digital" for 2, "analog" otherwise.
const char* pad_mode_to_string(int32_t mode);

}  // namespace CorvaneV4
