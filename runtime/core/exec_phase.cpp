/*
 * Holds the phase word, which starts at 0, generated code.
 */
#include "runtime/core/exec_phase.h"

int32_t g_exec_phase = 0;
