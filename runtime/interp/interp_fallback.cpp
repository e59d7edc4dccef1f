/*
 * Points the dispatch loop's fallback hook at the interpreter; repeating it changes nothing.
 */
#include "runtime/interp/interp_fallback.h"

#include "runtime/core/dispatch_fallback.h"
#include "runtime/interp/dirty_ram_dispatch.h"

void interp_install_dispatch_fallback() { g_psx_dispatch_fallback = dirty_ram_dispatch; }
