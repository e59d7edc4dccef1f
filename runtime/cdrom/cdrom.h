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

// The drive's state as the host frame loop reads it. No command runs yet: no XA stream, no data
// read, no post-load boost to run, and a reinsert has no disc to cycle.
inline int cdrom_xa_stream_active() { return 0; }
inline int cdrom_fmv_stream_pending() { return 0; }
inline int cdrom_data_read_active() { return 0; }
inline void cdrom_savestate_boost_vblank() {}
inline int cdrom_savestate_cd_wait_active() { return 0; }
inline void debug_force_cd_reinsert() {}
// The DMA port of channel 3. No sector is ever buffered yet: the port is never ready, reads give 0,
// a transfer with BCR low 0 counts the 512 words of a data sector, and no Setloc was seen (-1).
int cdrom_dma_ready();
uint32_t cdrom_dma_read();
uint32_t cdrom_dma_sector_word_count();
int32_t cdrom_get_setloc_lba();

// The controller's state as the DMA's CD-ROM transfer history records it.
struct CdromDebugSnapshot {
    int32_t last_sector_lba;  // -1 when none
    uint32_t slot_size;       // bytes of the current sector
    uint32_t slot_pos;        // read position in it
    uint32_t mode_reg;
    uint32_t slot_unread;     // sector data available
};
// Fills record (null is ignored).
void cdrom_debug_snapshot(CdromDebugSnapshot* record);
