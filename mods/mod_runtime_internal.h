// The mod runtime's one process-wide record, shared by its hooks, the plug-in interface and the
// launcher's mod provider.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

namespace CorvaneV4 {

using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

enum class ModEntryState { pending, applied, rejected };

struct RuntimeMods {
    ModPackageManager manager;
    ModResolution active_plan;
    ModResolution pending_plan;
    ModSectorIndex raw_writes_by_sector;
    ModSectorIndex user_writes_by_sector;
    ModSectorIndex raw_overlays_by_sector;
    ModSectorIndex user_overlays_by_sector;
    std::string game_id;
    std::string error;
    std::string exe_sha256;
    std::string disc_sha256;
    std::filesystem::path disc_path;
    std::filesystem::path effective_disc_path;
    uint32_t entry_pc = 0;
    bool initialized = false;
    // Applied or rejected at the entry PC, or applied after a savestate restore.
    ModEntryState entry = ModEntryState::pending;
    bool disc_patches_enabled = false;
    bool disc_rejected = false;
    const ModResolution::Plugin* current_plugin = nullptr;
};

RuntimeMods& state();

// Points the dispatch hook at the entry PC while the entry writes are pending, else nowhere.
void mod_runtime_update_entry_watch();

}  // namespace CorvaneV4
