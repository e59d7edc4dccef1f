// Controller mapping: how host gamepad inputs drive the 24 console pad inputs, the list syntax of
// host input sources, and the runtime's reading of input.ini (the file beside the program that
// holds the gamepad mapping, with per-device overrides by SDL GUID). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/player_input.h"

inline constexpr int kPadSourceButton = 1;
inline constexpr int kPadSourceAxisPositive = 2;
inline constexpr int kPadSourceAxisNegative = 3;

struct PadSource {
    int32_t kind;    // kPadSource...
    int32_t index;   // SDL gamepad button or axis number
    bool operator==(const PadSource&) const = default;
};

struct PsxButtonMap {
    uint16_t psx_mask;     // the console pad bit this entry drives (0 for stick directions)
    const char* name;      // the key in input.ini
    std::vector<PadSource> sources;   // pressed when any source is active
    uint16_t dpad_fold;    // a d-pad bit also driven when the pad is digital
};

inline constexpr int kPadMapEntries = 24;
using PadMap = std::array<PsxButtonMap, kPadMapEntries>;

// Map entries the stick readers look up by position.
inline constexpr int kMapLsUp = 16, kMapLsDown = 17, kMapLsLeft = 18, kMapLsRight = 19;
inline constexpr int kMapRsUp = 20, kMapRsDown = 21, kMapRsLeft = 22, kMapRsRight = 23;

inline constexpr int kStickMax = 32767;

extern PadMap controller_map;
extern std::unordered_map<std::string, PadMap> controller_maps_by_guid;
// The dead zone of players without their own (input.ini, then the shell's settings) and the
// anti-dead zone of every stick.
int controller_deadzone();
void set_controller_deadzone(int deadzone);
int controller_anti_deadzone();
void set_controller_anti_deadzone(int anti_deadzone);

// The map with every entry's default sources.
PadMap controller_default_map();
std::vector<PadSource> parse_source_list(const std::string& text);
void apply_sources_to_map(PadMap& map, const char* name, const char* text);
const PadMap& controller_map_for(const PlayerInput& player);
// 0 none, 1 keyboard, 2 anything else (a gamepad).
int launcher_source_from_device(const std::string& text);
// A player's mode and wanted GUID from its settings source text.
void player_input_set_source(PlayerInput& player, std::string_view text);
// (Re)loads the mapping from input.ini in the folder of `argv0` (a text that ends in a separator
// names the folder itself), writing the default file when missing; keybinds.ini is read there too.
void load_input_config(const char* argv0);
// The text written to a missing input.ini.
std::string input_ini_default_text();
