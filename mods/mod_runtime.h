// What the guest core calls of the mod runtime. No mod plan can be activated in this build yet, so
// the dispatch hook finds no trigger PC and writes nothing.
#pragma once

#include <cstdint>

// Applies the active mod plan's RAM writes the first time its trigger PC is dispatched.
inline void mod_runtime_on_dispatch(uint32_t /*pc*/) {}
