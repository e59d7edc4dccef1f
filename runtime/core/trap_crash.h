// The crash text of a fatal trap.
#pragma once

// Writes message and a newline to "psx_crash.txt" in the working folder, then halts fatally.
[[noreturn]] void trap_crash(const char* message);
