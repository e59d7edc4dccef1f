// The speed modes, warm routes and read bursts as the drive's own files ask them (cdrom_speed.cpp).
#pragma once

#include <cstdint>

void cd_speed_reset();
bool cd_realtime_only();
uint32_t cd_sector_period();
uint32_t cd_read_step();
uint32_t cd_first_read_delay();
void cd_warm_route_match(int32_t lba);
void cd_burst_note_sector();
