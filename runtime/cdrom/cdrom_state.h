// The drive's state, which every part of it reads and writes (defined in cdrom_state.cpp): the
// drive's cycle figures, its register bits and buffer sizes, the controller's registers and the
// mounted image, the read pipeline, the audio side, the speed modes with their warm routes and read
// bursts, the CD audio volume matrices, and the small helpers over them every part uses.
#pragma once

#include <cstdint>

#include "runtime/disc/iso_handle.h"

// Guest cycle figures of the drive (33,868,800 cycles per second).
inline constexpr uint32_t kCdFrameCycles = 564480;        // one NTSC frame
inline constexpr uint32_t kCdIrqPresentDelay = 5000;      // flag to interrupt line
inline constexpr uint32_t kCdDeferredPresentDelay = 500;  // acknowledge to a deferred INT1 or INT2
inline constexpr uint32_t kCdMinDelay = 500;              // floor of every accelerated delay
inline constexpr uint32_t kCdMotorDelay = 30000;
inline constexpr uint32_t kCdInitDelay = 131072;
inline constexpr uint32_t kCdGetIdDelay = 33868;
inline constexpr uint32_t kCdReadTocDelay = 30000000;
inline constexpr uint32_t kCdSeekFarDelay = 1806336;
inline constexpr uint32_t kCdSeekNearDelay = 2048;
inline constexpr uint32_t kCdNotReadingPauseDelay = 5000;
inline constexpr uint32_t kCdPauseBase = 1124584;         // plus kCdPausePerMinute per 4,500 sectors
inline constexpr uint32_t kCdPausePerMinute = 42596;
inline constexpr uint32_t kCdSectorPeriod1x = 451584;
inline constexpr uint32_t kCdSectorPeriod2x = 225792;
inline constexpr uint32_t kCdWarmDefaultStep = 17640;     // a warm route without a valid entry
inline constexpr uint32_t kCdMaxCyclesToIrq = 0x7FFFFFFF;
inline constexpr uint32_t kCdNoEvent = 0xFFFFFFFFu;

// Addresses: minute x 4,500 + second x 75 + sector is 150 more than the LBA.
inline constexpr int32_t kCdSectorsPerSecond = 75;
inline constexpr int32_t kCdSecondsPerMinute = 60;
inline constexpr int32_t kCdSectorsPerMinute = kCdSectorsPerSecond * kCdSecondsPerMinute;
inline constexpr int32_t kCdLbaOffset = 150;
inline constexpr int32_t kCdFarSeekSectors = 16;

inline constexpr int kFifoSize = 16;
inline constexpr int kRingSlots = 8;
inline constexpr uint32_t kWholeSectorSize = 2340;        // raw bytes 12..2351
inline constexpr uint32_t kSynthWholeSectorSize = 2060;   // header, 8 zero bytes, user data
inline constexpr int kWarmRouteMax = 16;
inline constexpr int kWarmRouteEntries = 64;
inline constexpr int kInstantRateMax = 4096;
inline constexpr int kBurstRing = 128;
inline constexpr uint64_t kBurstGapFrames = 30;

// Interrupt kinds in irq_flag.
inline constexpr uint8_t kIntDataReady = 1;
inline constexpr uint8_t kIntComplete = 2;
inline constexpr uint8_t kIntAcknowledge = 3;
inline constexpr uint8_t kIntError = 5;
inline constexpr uint8_t kIrqKindMask = 0x07;
inline constexpr uint8_t kIrqFlagBits = 0x1F;

// Status byte.
inline constexpr uint8_t kStatError = 0x01;
inline constexpr uint8_t kStatMotorOn = 0x02;
inline constexpr uint8_t kStatSeekError = 0x04;
inline constexpr uint8_t kStatIdError = 0x08;
inline constexpr uint8_t kStatNoDisc = 0x10;
inline constexpr uint8_t kStatReading = 0x20;
inline constexpr uint8_t kStatSeeking = 0x40;
inline constexpr uint8_t kStatPlaying = 0x80;

// Mode byte.
inline constexpr uint8_t kModeXaFilter = 0x08;
inline constexpr uint8_t kModeWholeSector = 0x20;
inline constexpr uint8_t kModeXaAdpcm = 0x40;
inline constexpr uint8_t kModeDoubleSpeed = 0x80;
// Any of these keeps a read at real time.
inline constexpr uint8_t kModeRealTimeOnly = kModeXaAdpcm | kModeWholeSector | kModeXaFilter;

inline constexpr uint8_t kRequestData = 0x80;  // request_reg: the data port and DMA are open

// Details of the drive's records in the diagnostic event ring: a command arriving (with its opcode)
// and a read start (with its first delay) as kind 9, an interrupt set up (with its kind) as kind 10.
inline constexpr uint8_t kCdEventCommand = 17;
inline constexpr uint8_t kCdEventReadStart = 18;
inline constexpr uint8_t kCdEventIrq = 19;

struct CdromPending {
    uint8_t cmd;
    int32_t active;
    int32_t phase;
    uint64_t due;
};

struct CdromQueued {
    uint8_t cmd;
    uint8_t params[kFifoSize];
    int32_t count;
    int32_t active;
};

struct CdromRegs {
    uint8_t index_reg, stat_reg, mode_reg, request_reg, irq_enable, irq_flag;
    uint8_t param_fifo[kFifoSize];
    int32_t param_count;
    uint8_t response_fifo[kFifoSize];
    int32_t response_count, response_read;
    uint64_t irq_present_due;
    int32_t intc_request_latched;
    uint32_t irq_generation, intc_latched_generation;
    CdromPending pending;
    CdromQueued queued_cmd;
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba;
    int32_t setloc_seek_far;
    int32_t setloc_pending;
    uint8_t cd_muted;
    uint8_t filter_file, filter_channel;
};

struct CdromSlot {
    uint8_t data[kWholeSectorSize];
    int32_t size;
    int32_t pos;
};

struct CdromReadState {
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_min, read_sec, read_sect;
    int32_t read_delay;
    int32_t accel_block_accum;
    CdromSlot ring[kRingSlots];
    int32_t ring_write, ring_read;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    uint8_t last_sector_buffer[kWholeSectorSize];
    int32_t last_sector_lba;
    uint32_t last_sector_size;
    int32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    // Counters of what the guest missed or waited for; the accelerated read's holds for a consumer
    // that fell behind, and their cycles.
    uint64_t dataready_count, dropped_sectors, lost_datareadies, starved_reads, deferred_datareadies;
    uint64_t accel_waits, accel_wait_cycles;
};

struct CdromWarmRoute {
    int32_t arm_lba;
    int32_t lbas[kWarmRouteEntries];
    int32_t count;
    int32_t rate;
};

struct CdromWarmRoutes {
    CdromWarmRoute routes[kWarmRouteMax];
    int32_t count;
    int32_t configured, enabled, armed, active;
    int32_t armed_lba, active_index, last_lba;
    int32_t next;
    uint64_t matches, mismatches, routed_sectors, consumer_waits, wait_cycles;
};

struct CdromBurst {
    uint32_t start_frame, last_frame;
    uint64_t start_ms, last_ms;
    uint32_t sectors;
    int32_t rate;
    int32_t divisor;
};

// The CD-DA and XA side: the track that plays and where, and the XA stream with its ADPCM histories
// (last and second-last sample per channel).
struct CdromAudio {
    int32_t cdda_playing;
    int32_t cdda_track;
    int32_t cdda_lba;
    int32_t cdda_delay;
    int32_t cdda_data_end_pending;
    uint64_t cdda_sectors_played;
    int32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];
};

// The CD audio volume matrix as written and as applied: left-to-left, left-to-right, right-to-left,
// right-to-right. Both start at unity once per process; a reset keeps them.
enum { kVolLL, kVolLR, kVolRL, kVolRR, kVolCount };
extern uint8_t cd_pending_vol[kVolCount];
extern uint8_t cd_decode_vol[kVolCount];

extern CdromRegs g_cd;
extern CdromReadState g_cd_read;
extern CdromWarmRoutes g_cd_warm;
extern CdromAudio g_cd_audio;
extern CdromBurst s_bursts[kBurstRing];
extern uint32_t s_burst_count;
extern IsoHandle g_cd_iso;
extern int32_t g_disc_speed_divisor;
extern int32_t g_game_divisor;
extern int32_t g_instant_max_per_frame;

inline uint8_t cd_bcd(int32_t v) { return uint8_t((v / 10) * 16 + v % 10); }
inline int32_t cd_from_bcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }
inline int32_t cd_msf_lba(int32_t m, int32_t s, int32_t f)
{
    return m * kCdSectorsPerMinute + s * kCdSectorsPerSecond + f - kCdLbaOffset;
}
uint64_t cd_now();
bool cd_slot_has_unread(const CdromSlot& slot);
int32_t cd_read_position_lba();
// The flagged interrupt's kind is enabled.
inline bool cd_irq_enabled_and_flagged() { return (g_cd.irq_flag & g_cd.irq_enable & kIrqKindMask) != 0; }
