// The CD-ROM drive: the four ports 0x1F801800-0x1F801803, its commands with their first and second
// responses, the interrupts on line 2, the sector read pipeline with its eight-slot buffer, the DMA
// port of channel 3 and the read speed modes. One controller in module-level state, run on the
// guest thread.
#pragma once

#include <cstdint>

// Start-up: resets the whole controller and, for a non-null path, mounts that image (any image open
// before is closed). A path that does not open leaves the drive empty; cdrom_has_disc() tells.
// Attaches the drive's registers to the bus and its events to device servicing.
void cdrom_init(const char* path);
int cdrom_has_disc();
// The region of the mounted disc as disc identity names it ("NTSC-U", "NTSC-J", "PAL"; anything
// else is unknown). It picks the licence letters of GetID; the start-up sets it after mounting.
void cdrom_set_disc_region(const char* region);

// Ports (physical addresses; other addresses read 0 and ignore writes). Only the low byte counts.
uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);

// Device time: brings the drive forward by `cycles` after the guest cycle count has advanced.
void cdrom_advance(uint32_t cycles);
// Guest cycles until the drive's next event, 0xFFFFFFFF for none (also whenever bit 2 of i_mask,
// the CD-ROM's interrupt line, is clear). Changes nothing.
uint32_t cdrom_cycles_to_irq(uint32_t i_mask);
// Whether that answer, for every source, falls by exactly the cycles of an advance shorter than it
// (or stays at a distance no shorter): false while a queued command, CD audio or the read pipeline
// acts on any advance, or a read delay is held. Changes nothing.
bool cdrom_irq_distance_steady();
// For how many cycles advances short of the drive's next event add up: advances of a smaller sum
// leave the drive as one advance of that sum does, and the answer above falls by the cycles
// advanced. 0xFFFFFFFF without limit; up to the next CD audio sector while CD audio plays; 0 while
// a queued command, the end of CD audio or the read pipeline acts on any advance, or a warm route
// holds the read (it counts each advance). Changes nothing.
uint32_t cdrom_additive_cycles();

// The DMA port of channel 3: whether a word can be read, the next word of the current sector (0 when
// none), and the words of a sector for a block count of 0.
int cdrom_dma_ready();
uint32_t cdrom_dma_read();
uint32_t cdrom_dma_sector_word_count();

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

// State queries.
int32_t cdrom_get_setloc_lba();     // -1 when no Setloc came
int cdrom_xa_stream_active();
int cdrom_fmv_stream_pending();     // an XA stream, or a read with XA, whole-sector or filter mode
int cdrom_data_read_active();
// Nonzero while a data read runs or a read burst ended within the last 30 host frames; 0 while an
// XA stream plays.
int cdrom_load_in_progress();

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
