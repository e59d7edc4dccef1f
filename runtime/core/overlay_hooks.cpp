/*
 * Fills the hook table with do-nothing functions instead of nulls, so calls through it work before
 * the cache installs its own.
 */
#include "runtime/core/overlay_hooks.h"

namespace {

int no_refusal() { return 0; }
void no_escape(uint64_t) {}
void nothing() {}
void no_write_check(uint32_t, uint32_t) {}

}  // namespace

OverlayCacheHooks g_overlay_cache_hooks = {no_refusal, no_escape, nothing, nothing, no_write_check, nothing};

void overlay_hooks_install(const OverlayCacheHooks& hooks) { g_overlay_cache_hooks = hooks; }
