// The mod runtime: puts the player's mod plan in force at launch and applies it while the game runs
// (guarded RAM writes at the game's entry PC, disc sector patches, the derived disc, plug-ins). The
// shell and the launcher's mod provider call the CorvaneV4 functions; the guest core, the disc
// reader, the GPU and the host call the hooks. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_disc_patch.h"
#include "runtime/core/mod_hooks.h"

extern "C" {
// The entry check and the plan's RAM writes; reached through mod_runtime_on_dispatch (the machine's
// hooks are installed when the runtime initialises).
void mod_runtime_entry_reached(void);
void mod_runtime_activate_plugins(void);
void mod_runtime_enable_disc_patches(void);
void mod_runtime_on_vblank(void);
void mod_runtime_on_savestate_loaded(void);
}

namespace CorvaneV4 {

bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& exe_path, std::string* error);
bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* error);
// A netplay session always runs the game without mods; always true.
bool mod_runtime_clear_for_netplay(std::string* error);
const std::string& mod_runtime_fingerprint();
const std::filesystem::path& mod_runtime_effective_disc_path();

}  // namespace CorvaneV4
