// Disc resolution: which image the drive will mount, from the command line, the disc chosen so far
// (game.toml, settings.toml, the launcher), the remembered disc.cfg and finally a prompt; each
// candidate is checked and the player told when it cannot be read or looks like another game.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/runtime_files.h"

// What the disc identity service found in one image.
struct DiscCheck {
    bool opened = false;
    bool iso9660 = false;
    bool expected_id_found = false;
    std::string message;     // one sentence explaining a failure; may be empty
    bool cut_short = false;  // the image ends before its volume does (the message gives both lengths)
    bool damaged = false;    // the file is there, but the disc cannot be used (the message says why)
};

// Whether a checked image is used, and what the player is told (no caption: nothing to say).
struct DiscVerdict {
    bool usable = false;
    const char* caption = nullptr;
    std::string text;
};

// "Disc Image Not Found" (not usable) for an image that cannot be opened; "Disc Image Damaged" (not
// usable) for a file that is there but cannot be used; "Disc Image Warning" (usable) for one
// without ISO 9660, without the expected id or cut short; else usable silently. An empty expected id
// is never missed.
DiscVerdict disc_verdict(const DiscCheck& check, const std::filesystem::path& path, const std::string& expected);

// Checks one image with the disc identity service and tells the player the verdict (a warning box
// unless headless); false when it cannot be used.
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& expected);

// The check the resolution applies to each candidate (validate_disc_for_launch in a run).
using DiscValidator = std::function<bool(const std::filesystem::path& path, const std::string& expected)>;

// The image for the run, or empty when none was chosen. `given`: the command line's --disc (null
// when absent), which alone is tried when present; `chosen`: the disc chosen so far (may be empty).
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path& chosen, const char* given,
                                               const std::string& expected, const RuntimeFolders& folders,
                                               const DiscValidator& validate);
