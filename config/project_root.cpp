/*
 * Climbs from a file's folder towards the filesystem root and picks the nearest folder that holds
 * a source-tree marker. The ownership and permission test decides how far the climb goes, and the
 * marker search then looks at the collected folders alone.
 */
#include "config/project_root.h"

#include <array>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace CorvaneV4 {

namespace {

constexpr std::array<const char*, 3> kRootMarkers = {".gitignore", ".git", "CMakeLists.txt"};

bool holds_marker(const std::filesystem::path& folder)
{
    // symlink_status does not follow links, so a marker that is a dangling link still counts. The
    // kind of entry is not checked either: ".git" may be a file or a folder.
    for (const char* marker : kRootMarkers)
        if (std::filesystem::exists(std::filesystem::symlink_status(folder / marker)))
            return true;
    return false;
}

}  // namespace

// Group-writable places pass: per-user groups are the common setup, and the place is still not
// open to everyone.
bool is_private_path(const std::filesystem::path& path)
{
    struct stat st {};
    // A path that cannot be examined counts as not private, which also ends the upward walk there.
    if (::stat(path.c_str(), &st) != 0)
        return false;
    const bool owner_trusted = st.st_uid == ::geteuid() || st.st_uid == 0;
    return owner_trusted && (st.st_mode & S_IWOTH) == 0;
}

std::vector<std::filesystem::path> trusted_folders_upward(const std::filesystem::path& folder, int max_folders)
{
    // The starting folder goes in untested; the privacy test applies to its parents.
    std::vector<std::filesystem::path> folders{folder};
    while (int(folders.size()) < max_folders) {
        const std::filesystem::path parent = folders.back().parent_path();
        // The filesystem root is its own parent, so this comparison ends the walk at the top.
        if (parent == folders.back() || !is_private_path(parent))
            break;
        folders.push_back(parent);
    }
    return folders;
}

std::filesystem::path find_project_root(const std::filesystem::path& file)
{
    // Made absolute first, because a bare name such as "game.toml" has an empty parent path and
    // the walk could not climb from it.
    const std::filesystem::path start = std::filesystem::absolute(file).parent_path();
    for (const std::filesystem::path& folder : trusted_folders_upward(start))
        if (holds_marker(folder))
            return folder;
    return start;
}

}  // namespace CorvaneV4
