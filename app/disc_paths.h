// The shell's view of disc image paths before anything is mounted: a chosen cue sheet is carried on
// as its data file, and a disc serial names its region.
#pragma once

#include <filesystem>
#include <string>

// The absolute path; a cue sheet (any letter case of ".cue") becomes the same-named ".bin", else
// ".BIN", when one exists beside it.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);

// "(USA)", "(Europe)" or "(Japan)" from a serial's prefix; empty for anything else.
std::string region_label_from_serial(const std::string& serial);
