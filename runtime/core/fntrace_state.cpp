/*
 * Holds the started flag, 0 until the function trace sets it.
 */
#include "runtime/core/fntrace_state.h"

uint32_t g_fntrace_game_started = 0;

int32_t fntrace_is_game_started() { return int32_t(g_fntrace_game_started); }
