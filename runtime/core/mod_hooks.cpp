/*
 * Stores the mod hook table and the watched entry PC; hooks go in before a watch is set, as the
 * entry check calls its hook without a null test.
 */
#include "runtime/core/mod_hooks.h"

uint32_t g_mod_runtime_entry_watch = kModNoEntryWatch;
ModRuntimeHooks g_mod_runtime_hooks = {nullptr, nullptr, nullptr};

void mod_hooks_set_entry_watch(uint32_t physical_pc) { g_mod_runtime_entry_watch = physical_pc; }
void mod_hooks_install(const ModRuntimeHooks& hooks) { g_mod_runtime_hooks = hooks; }
