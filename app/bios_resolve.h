// BIOS resolution: the BIOS code is translated ahead of time from exact images, so a run may load
// only an image the compiled-in registry lists (by size and CRC-32). This finds the image for a run,
// proves it is registered, and activates the matching backend.
#pragma once

#include <filesystem>
#include <string>

#include "app/runtime_files.h"

// Cleared by [runtime] openbios = false: the run then never falls back to the program's own image.
extern bool s_openbios_allowed;
// The program's own image, relative to its folder.
extern std::string s_bundled_bios_rel;
// The name the prompts show: the game's name once game.toml is read.
extern std::string s_picker_game_name;

// Where a BIOS path text points: an existing path, a same-model sibling, or the first match in the
// folders above the program (within the install tree); the text itself when nothing matches.
std::filesystem::path resolve_bios_path(const std::string& text, const std::filesystem::path& exe_dir);

// A recognised retail image in the usual folders and spellings near the program; empty when none.
std::filesystem::path discover_retail_bios_near(const std::filesystem::path& exe_dir);

// The validated, activated image for a run, or empty (the player has been told). `given`: the text
// was named explicitly (command line, settings, launcher) rather than the start-up default.
std::filesystem::path resolve_bios_for_runtime(const std::string& text, const RuntimeFolders& folders, bool given);

// A netplay session's BIOS choice ("openbios" or "scph1001"): true when it applies, with `out` set
// to the retail image found (empty: the own image is to be used, or no retail image was found).
bool resolve_match_session_bios_path(const std::string& session_choice, const std::filesystem::path& current,
                                     const std::string& text, const RuntimeFolders& folders,
                                     std::filesystem::path* out);
