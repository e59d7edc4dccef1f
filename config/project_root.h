// Where the relative paths of game.toml and BIOS profiles are resolved: the nearest enclosing folder
// that looks like the root of the game's source tree, or else the folder of the file itself.
#pragma once

#include <filesystem>
#include <vector>

namespace CorvaneV4 {

// Examines at most eight folders upwards from the file's folder for ".gitignore", ".git" or
// "CMakeLists.txt". The walk never climbs into a folder that other users may write into or that
// belongs to another user: a marker planted in a shared parent (such as /tmp) must not make that
// folder the root whose tools and paths the configuration later runs and reads.
std::filesystem::path find_project_root(const std::filesystem::path& file);

// The folders an upward search may examine, nearest first: `folder` itself, then each parent while
// it is private (see below), max_folders at most (eight unless a search asks for more). A search
// for project or runtime files stops where this list ends, so a file planted in a shared parent or
// far above the tree is never found.
inline constexpr int kTrustedFoldersExamined = 8;
std::vector<std::filesystem::path> trusted_folders_upward(const std::filesystem::path& folder,
                                                          int max_folders = kTrustedFoldersExamined);

// True when the path (a file or folder) belongs to this user or the system and others cannot write
// to it. Configuration that names commands to run is taken only from such places.
bool is_private_path(const std::filesystem::path& path);

}  // namespace CorvaneV4
