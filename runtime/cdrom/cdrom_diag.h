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
// counts), 'C' command executed, 'Q' command queued, 'I' interrupt set up, 'F' interrupt raised on
// the line, 'N' drive reset, 'S' sector read, 's' sector not delivered (value: its subheader),
// 'A' XA sector played, 'a' XA sector refused by the filter or a CD-DA sector (LBA and track),
// 'D' DMA word (with PSX_CD_DMA_TRACE on).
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
