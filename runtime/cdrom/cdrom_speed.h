// The drive's read speed modes and warm routes as the start-up sets them, and whether a load runs.
#pragma once

#include <cstdint>

// Read speed. The game's divisor (1 real time, 2 or 4 faster, 0 instant) is put in force when the
// game has started, so the BIOS boots at real time.
void cdrom_set_game_speed(int divisor);
void cdrom_notify_game_started();
// The instant-mode budget in sectors per 564,480-cycle frame, kept within 1..4,096.
void cdrom_set_instant_rate(int sectors_per_frame);
int cdrom_get_instant_rate();

// Warm routes: after the guest seeks to arm_lba it seeks to lbas[0..count) in order, and those reads
// run at `rate` sectors per frame. Routes outside the limits (1..64 entries, 16 routes) are ignored.
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate);
// Returns the new state (0 or 1); disabling drops a route in progress.
int cdrom_warm_route_set_enabled(int enabled);

// Nonzero while a data read runs or a read burst ended within the last 30 host frames; 0 while an
// XA stream plays.
int cdrom_load_in_progress();
