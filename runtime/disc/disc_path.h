// What to mount for a disc path the player chose: a raw track file that belongs to a cue sheet
// beside it is mounted through that sheet (so its audio tracks exist), and a cue sheet that cannot
// be mounted is replaced by a raw image that can. One sentence for the player explains the choice.
// Looks only at the file system and cue sheets; opens no image, prints nothing, throws nothing.
#pragma once

#include <filesystem>
#include <string>

namespace CorvaneV4 {

struct DiscPathResolution {
    std::filesystem::path requested_path;  // the chosen path made absolute
    std::filesystem::path mount_path;      // what the disc-image reader opens
    std::filesystem::path data_path;       // the file holding the data track
    bool mounts_cue = false;               // mount_path is a usable cue sheet
    bool owning_cue_used = false;          // the chosen raw image was replaced by its cue sheet
    bool fell_back = false;                // the chosen cue sheet was replaced by a raw image
    std::string message;                   // for the player; empty when there is nothing to say
};

// Raw image extensions, in order of preference.
inline constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);

}  // namespace CorvaneV4
