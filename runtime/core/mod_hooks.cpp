#include "runtime/core/mod_hooks.h"

uint32_t g_mod_runtime_entry_watch = kModNoEntryWatch;
ModRuntimeHooks g_mod_runtime_hooks = {nullptr, nullptr, nullptr};
