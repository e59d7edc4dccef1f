// The point where the emulation thread serves a pending debug request between two guest
// instructions: the interrupt check, the serial port and the interpreter poll on their cadence. The
// server sits above the devices, so it hands in its serving function when it starts and takes it
// back when it stops; until then a poll costs one pointer test, as the flag test it replaces did.
#pragma once

using DebugServeFn = void (*)();
inline DebugServeFn g_debug_server_serve = nullptr;

inline void debug_server_poll()
{
    if (DebugServeFn serve = g_debug_server_serve)
        serve();
}
