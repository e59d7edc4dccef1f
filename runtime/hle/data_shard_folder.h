// The folder of the data-shard cache: "<root>/<name>/datashards", created when it is set up.
#pragma once

#include <filesystem>
#include <string_view>

// Sets the folder from the cache root and the game's name and creates every level of it. The name
// must stay under the root (relative, no ".."); a refused name or a folder that cannot be made is
// reported on standard error and leaves no folder set. Returns whether the folder is ready.
bool ds_init(const std::filesystem::path& root, std::string_view name);

// The folder set up last; empty when none is ready.
const std::filesystem::path& ds_cache_dir();
