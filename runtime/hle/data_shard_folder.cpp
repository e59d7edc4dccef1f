/*
 * Builds the game's shard folder path and publishes it through ds_cache_dir only once the
 * directory exists.
 */
#include "runtime/hle/data_shard_folder.h"

#include <string>
#include <system_error>

#include "platform/log.h"
#include "platform/path_confine.h"

namespace {

inline constexpr const char* kShardFolderName = "datashards";

std::filesystem::path s_cache_dir;

}  // namespace

bool ds_init(const std::filesystem::path& root, std::string_view name)
{
    // Cleared first, so a failed call also forgets the folder of an earlier one.
    s_cache_dir.clear();
    std::filesystem::path game_dir;
    std::string error;
    if (!platform::confine_path(root, name, &game_dir, &error)) {
        platform::log_warning("data-shard folder not set up: %s", error.c_str());
        return false;
    }
    const std::filesystem::path folder = game_dir / kShardFolderName;
    // With an error code passed in, a file-system failure arrives in ec instead of as an
    // exception; a folder that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        platform::log_warning("cannot create the data-shard folder %s: %s", folder.c_str(),
                              ec.message().c_str());
        return false;
    }
    s_cache_dir = folder;
    return true;
}

const std::filesystem::path& ds_cache_dir() { return s_cache_dir; }
