// What the guest core, the disc reader and the host call of the mod runtime. No mod plan can be
// activated in this build yet, so the dispatch hook finds no trigger PC, disc sectors pass unchanged
// and a savestate load has nothing to re-apply.
#pragma once

#include <cstdint>

// Applies the active mod plan's RAM writes the first time its trigger PC is dispatched.
inline void mod_runtime_on_dispatch(uint32_t /*pc*/) {}

// Applies the active plan's disc writes to a sector on its way to the console, in place. `raw` 0:
// `data` holds the 2048 bytes of user data of `lba`; 1: the whole 2352-byte sector.
extern "C" inline void mod_runtime_patch_disc_sector(uint32_t /*lba*/, int /*raw*/, uint8_t* /*data*/, int /*size*/) {}

// Re-applies the mod runtime's state after a savestate load; no plan is active yet.
inline void mod_runtime_on_savestate_loaded() {}
