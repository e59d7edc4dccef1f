/*
 * Holds the single hook table, filled from the start with functions that decline or do nothing, so
 * calls made before installation still find valid targets.
 */
#include "runtime/interp/overlay_entry_hooks.h"

namespace {

int not_run(CPUState*, uint32_t) { return 0; }
int no_candidate(uint32_t) { return 0; }
int cache_off() { return 0; }
void no_snap(uint32_t*, const CPUState*) {}
void no_log(uint32_t, const uint32_t*, const CPUState*, int) {}

}  // namespace

InterpOverlayHooks g_interp_overlay_hooks = {not_run, not_run, no_candidate, cache_off, cache_off, no_snap, no_log};

void interp_overlay_hooks_install(const InterpOverlayHooks& hooks) { g_interp_overlay_hooks = hooks; }
