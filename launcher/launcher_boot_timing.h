// Boot timing: with PSX_LAUNCHER_BOOT_TIMING (or LNG_BOOT_TIMING) on, each mark prints the time
// since the previous mark and since the first, so a slow start-up step shows itself.
#pragma once

// Prints "[boot-timing] +step ms  total ms  text" to standard error when timing is on.
void launcher_boot_timing_mark(const char* text);

// The switch rule: PSX_LAUNCHER_BOOT_TIMING decides unless it is unset or empty, then
// LNG_BOOT_TIMING; on when the value read is not empty and does not begin with "0" (null: unset).
bool launcher_boot_timing_wanted(const char* psx_value, const char* lng_value);
