// The CD-ROM drive: the four ports 0x1F801800-0x1F801803, its commands with their first and second
// responses, the interrupts on line 2, the sector read pipeline with its eight-slot buffer, the DMA
// port of channel 3 and the read speed modes. One controller in module-level state, run on the
// guest thread. The parts' own headers, gathered here, declare what each part offers.
#pragma once

#include <cstdint>

#include "runtime/cdrom/cdrom_audio.h"
#include "runtime/cdrom/cdrom_commands.h"
#include "runtime/cdrom/cdrom_read.h"
#include "runtime/cdrom/cdrom_speed.h"
#include "runtime/cdrom/cdrom_timing.h"

// Start-up: resets the whole controller and, for a non-null path, mounts that image (any image open
// before is closed). A path that does not open leaves the drive empty; cdrom_has_disc() tells.
// Attaches the drive's registers to the bus and its events to device servicing.
void cdrom_init(const char* path);
int cdrom_has_disc();

// Ports (physical addresses; other addresses read 0 and ignore writes). Only the low byte counts.
uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);

// State queries.
int32_t cdrom_get_setloc_lba();     // -1 when no Setloc came

// The post-load boost: armed for 180 vblanks by a savestate load, during which a pending second
// response, the next sector of a data read (without an XA stream) and an interrupt presentation are
// never more than 4,096 cycles away. The host frame loop ticks it once per vblank.
void cdrom_accelerate_after_savestate();
void cdrom_savestate_boost_vblank();
// While the boost runs: 1 when a second response is pending and not yet due, or a data read runs
// without an XA stream.
int cdrom_savestate_cd_wait_active();
int32_t cdrom_savestate_boost_vblanks_remaining();

// Swaps the disc image: 1 on success; 0, with the old disc kept, for a null or empty path, during a
// netplay session, or when the image does not open. The drive then sees a reinsert.
int cdrom_replace_disc(const char* path);
// The lid opened and closed: the read, CD-DA and XA stop, and INT3 reports the new status.
void debug_force_cd_reinsert();

// The drive as the DMA's CD-ROM transfer history records it.
struct CdromDebugSnapshot {
    int32_t last_sector_lba;  // -1 when none
    uint32_t slot_size;       // bytes of the current sector
    uint32_t slot_pos;        // read position in it
    uint32_t mode_reg;
    uint32_t slot_unread;     // sector data available
    // The rest of the drive as the debug server shows it.
    uint32_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t pending_cmd, queued_cmd, queued_active;
    int32_t queued_count;
    int32_t reading, disc_present;
    int32_t param_count, response_read, response_count;
    int32_t read_lba;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay;
    int32_t present_delay;    // cycles until the flagged interrupt reaches the line, 0 when due
    int32_t pending_active, pending_remaining, pending_phase;
    int32_t disc_speed_divisor;
    uint32_t i_stat;
    uint32_t last_sector_size;
    int32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint8_t pending_dataready;
    uint64_t int1_deferred, int1_lost, starved_reads, dropped_sectors;
    uint64_t consumer_waits, consumer_wait_cycles;  // the accelerated read holding for the guest to catch up
};
// Fills record (null is ignored).
void cdrom_debug_snapshot(CdromDebugSnapshot* record);
