// The drive's diagnostic records: an event trace and a sector history, each a ring reserved once as
// zero-filled memory and written on the guest thread. Only diagnostics read them; they change
// nothing the guest sees.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kCdromTraceEntries = 65536;
inline constexpr uint32_t kCdromSectorHistoryEntries = 8192;
inline constexpr uint32_t kCdromSectorSample = 128;

// One event. Kinds: 'R' port read, 'W' port write (also a disc change, with sector and track
// counts), 'C' command executed, 'Q' command queued, 'X' pending second response dropped by a new
// command (argument: the dropped command, value: the new one; also an XA sector refused for its
// coding), 'I' interrupt set up, 'F' interrupt raised on the line, 'f' interrupt due but masked
// (once per set-up), 'N' drive reset, 'O' a sector arrived while the current one still had unread
// bytes (LBA and read position), 'P' a deferred data-ready overwritten (LBA and the slot it held),
// 'S' sector read, 's' sector not delivered (value: its subheader), 'A' XA sector played, 'a' XA
// sector refused by the filter or a CD-DA sector (LBA and track), 'D' DMA word (with
// PSX_CD_DMA_TRACE on).
struct CdromTraceEntry {
    uint32_t seq;
    uint8_t kind;
    uint8_t width;
    uint8_t index_reg, request_reg, irq_enable, irq_flag, mode_reg, stat_reg;
    uint32_t address;  // port address or argument
    uint32_t value;
    uint8_t param_count, response_read, response_count, slot_unread;
    uint16_t slot_size, slot_pos;
    uint8_t pending_cmd, pending_armed, reading, read_cmd;
    int32_t pending_remaining;
    int32_t read_delay;
    uint32_t func_addr, store_pc, host_frame, i_stat;
    uint32_t reserved[2];
};
static_assert(sizeof(CdromTraceEntry) == 64);

struct CdromSectorRecord {
    uint32_t seq;
    int32_t lba;
    uint32_t size;
    uint32_t host_frame;
    uint8_t mode_reg, have_raw, header_mode, xa_file, xa_channel, xa_submode, xa_coding;
    uint8_t delivered;  // 1 to the guest, 0 taken by the XA path
    uint8_t xa_played;
    uint8_t reserved[3];
    uint32_t sample_length;  // always kCdromSectorSample
    uint8_t sample[kCdromSectorSample];  // the sector's first bytes, raw when available
};
static_assert(sizeof(CdromSectorRecord) == 160);

// Ring pointers (entry = sequence AND (entries - 1)) and their sequence counts; clearing zeroes both.
uint32_t cdrom_debug_get_trace(const CdromTraceEntry** ring);
void cdrom_debug_clear_trace();
uint32_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring);
void cdrom_debug_clear_sector_history();

// The command history: every command executed ('C') or queued behind an unacknowledged interrupt
// ('Q'), with its parameters and the drive's state at that moment.
inline constexpr uint32_t kCdromCommandHistoryEntries = 8192;
struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint8_t kind;
    uint8_t cmd;
    uint8_t param_count;
    uint8_t params[16];
    uint8_t stat, request, irq_enable, irq_flag, mode;
    uint8_t seek_msf[3];
    uint8_t read_msf[3];
    uint8_t read_cmd, reading, pending_cmd, pending, queued_cmd, queued;
    uint32_t func, pc, i_stat;
};
// The ring (record = sequence modulo the entries) and the count ever appended.
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring);
void cdrom_debug_clear_command_history();

// Where the last sector's copy stands.
struct CdromLastSectorInfo {
    int32_t slot_pos, slot_unread, slot_size;
    int32_t lba;
    uint32_t size;
    int32_t frame;
    uint8_t mode, have_raw;
};
// Copies up to `length` bytes of the last sector from `offset`, bounded by its size; the count.
size_t cdrom_debug_copy_last_sector(size_t offset, size_t length, uint8_t* destination, CdromLastSectorInfo* info);

// The timing ring: one record per data sector, from its read coming due to its INT1 reaching the
// interrupt controller (cycles), with flag bits for what happened on the way.
inline constexpr uint32_t kCdromTimingEntries = 4096;
inline constexpr uint8_t kCdTimingData = 1u << 0;
inline constexpr uint8_t kCdTimingDma = 1u << 1;
inline constexpr uint8_t kCdTimingPended = 1u << 2;
inline constexpr uint8_t kCdTimingLost = 1u << 3;
inline constexpr uint8_t kCdTimingIrqArmed = 1u << 4;
inline constexpr uint8_t kCdTimingIntcSeen = 1u << 5;
struct CdromTimingRecord {
    uint64_t seq;
    uint64_t due;     // the cycle the read was scheduled for (0 when unknown)
    uint64_t buffer;  // the cycle it came and filled its slot
    uint64_t irq_arm, intc;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
};
uint64_t cdrom_timing_total();
// Copies record seq: 0 when it is not among the newest 4,096.
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out);
// The statistics start again from now; the ring stays.
void cdrom_timing_reset();
// Empties the ring (drive reset and tests).
void cdrom_timing_clear();
// The statistics over the records since the last reset, as JSON members without braces; the length.
// A sector counts as exact, early or late against its schedule; "late_bins" counts the on-time ones
// and those late by 1-64, 65-1,024, 1,025-5,000 and more cycles. The read starts ("stream_starts",
// "read_start_*"), pauses, seeks, MotorOn and Stop are the delays armed in the window, and
// "latency_upper_cycles" their cycles summed.
int cdrom_timing_stats_json(char* buf, size_t size);

// The warm routes' state and counters as JSON members without braces; the length. "route_entries" and
// "rate" are the active route's, else route 0's; without a route 0 and -1.
int cdrom_warm_route_stats_json(char* buf, size_t size);

// Instant-read bursts: the count ever recorded, and up to min(count, 128) of them, newest first.
struct CdromBurstRecord {
    uint32_t start_frame, end_frame;
    uint64_t start_ms, end_ms;
    uint32_t sectors;
    int32_t rate, divisor;
};
uint32_t cdrom_get_burst_total();
int cdrom_get_bursts(CdromBurstRecord* out, int count);
// INT1 raised, ever.
uint64_t cdrom_get_dataready_fires();
