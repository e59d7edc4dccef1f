// The overlay capture file's place, chosen once when the pre-worker starts capture.
#pragma once

#include <filesystem>
#include <string>

// Where the capture file lives: PSX_OVERLAY_CAPTURES or PSX_OVERLAY_CAPTURE_ROOT, else the first
// environment file that sets one of them (.corvane.env and .env in the project root, then
// .corvane.env in the program folder and its parents, eight folders at most and none beyond a folder
// others may write into), else the program folder (the state folder when the program's folder
// cannot be written). The chosen file's folder
// is created; when it cannot be, that default file is used.
std::filesystem::path resolve_overlay_capture_path(const std::filesystem::path& project_root,
                                                   const std::filesystem::path& exe_dir, const std::string& game_id);
