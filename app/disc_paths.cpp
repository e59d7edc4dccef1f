/*
 * Turns a chosen path into the absolute path to carry on with, and matches a disc serial against a
 * prefix table to label its region.
 */
#include "app/disc_paths.h"

#include <array>
#include <utility>

#include "app/shell_text.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kShortestSerial = 3;

const std::array<std::pair<const char*, const char*>, 8> kRegionPrefixes = {{
    {"SCUS", "(USA)"},
    {"SLUS", "(USA)"},
    {"LSP", "(USA)"},
    {"SCES", "(Europe)"},
    {"SLES", "(Europe)"},
    {"SCPS", "(Japan)"},
    {"SLPS", "(Japan)"},
    {"SLPM", "(Japan)"},
}};


}  // namespace

fs::path normalize_disc_path_for_launch(const fs::path& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // A path that cannot be made absolute is carried on as given.
    if (ec)
        absolute = path;
    if (ascii_upper(absolute.extension().string()) != ".CUE")
        return absolute;
    for (const char* ext : {".bin", ".BIN"}) {
        fs::path data = absolute;
        data.replace_extension(ext);
        // An error while looking counts as no file, so the cue path itself is returned when
        // neither spelling is found.
        if (fs::exists(data, ec))
            return data;
    }
    return absolute;
}

std::string region_label_from_serial(const std::string& serial)
{
    if (serial.size() < kShortestSerial)
        return {};
    // Upper-casing first lets "slus_123.45" match the SLUS row.
    const std::string text = ascii_upper(serial);
    for (const auto& [prefix, label] : kRegionPrefixes)
        if (text.starts_with(prefix))
            return label;
    return {};
}
