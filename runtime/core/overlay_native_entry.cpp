/*
 * Keeps the entry of the running native overlay code in one shared word, initially 0.
 */
#include "runtime/core/overlay_native_entry.h"

uint32_t s_native_inprogress = 0;

uint32_t overlay_loader_native_inprogress() { return s_native_inprogress; }
