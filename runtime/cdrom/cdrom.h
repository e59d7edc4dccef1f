// The CD-ROM controller as the memory bus and the game-start hook reach it (0x1F801800-0x1F801803).
// It is not built yet: its registers read 0, writes are dropped, and the game-start notice changes
// nothing.
#pragma once

#include <cstdint>

uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);
void cdrom_notify_game_started();

// Command and sector timing as device servicing sees it (cdrom_timing.cpp). No command ever runs
// yet, so nothing is pending.
void cdrom_advance(uint32_t cycles);
// CPU cycles until the next interrupt-relevant deadline when its source is enabled in i_mask;
// 0xFFFFFFFF when none.
uint32_t cdrom_cycles_to_irq(uint32_t i_mask);
// Nonzero while a data read runs or a read burst ended within the last 30 vblanks.
int cdrom_load_in_progress();
