// The start-up arming of the parity and device-event traces from the environment, which the shell
// runs once before guest code: PSX_PARITY_TRACE (with PSX_PARITY_TCB, PSX_PARITY_TRIGGER and
// PSX_PARITY_WATCH) and PSX_DEVTRACE.
#pragma once

void psx_trace_arm_from_env();
