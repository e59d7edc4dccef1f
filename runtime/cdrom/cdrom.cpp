/*
 * Turns guest reads and writes at the four port addresses into changes of the shared g_cd and
 * g_cd_read state. The index register, set through the status port, chooses which register a port
 * write reaches. A command byte runs at once while no interrupt is flagged; otherwise it waits in
 * a one-entry queue until an acknowledge clears the flag. Start-up attaches these handlers, resets
 * the parts and mounts the image, and the snapshot copies the same state into a flat record.
 */
#include "runtime/cdrom/cdrom.h"

#include <algorithm>

#include "runtime/cdrom/cdrom_audio_internal.h"
#include "runtime/cdrom/cdrom_cmd_log.h"
#include "runtime/cdrom/cdrom_commands_internal.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_diag_internal.h"
#include "runtime/cdrom/cdrom_read_internal.h"
#include "runtime/cdrom/cdrom_speed_internal.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/core/bus_devices.h"
#include "runtime/core/device_events.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/event_ring.h"
#include "runtime/spu/spu.h"

namespace {

constexpr uint32_t kCdromStatus = 0x1F801800;
constexpr uint32_t kCdromPort1 = 0x1F801801;
constexpr uint32_t kCdromPort2 = 0x1F801802;
constexpr uint32_t kCdromPort3 = 0x1F801803;
constexpr uint8_t kIndexMask = 0x03;
constexpr uint8_t kIrqFlagReadBits = 0xE0;
// Shares its byte with the flag bits to clear, so a single write of 0x47 acknowledges the
// interrupt and empties the parameter FIFO.
constexpr uint8_t kAckClearParams = 0x40;
constexpr uint8_t kApplyVolume = 0x20;

// Status port bits.
constexpr uint8_t kStatusParamEmpty = 0x08;
constexpr uint8_t kStatusParamNotFull = 0x10;
constexpr uint8_t kStatusResponseReady = 0x20;
constexpr uint8_t kStatusDataReady = 0x40;
constexpr uint8_t kStatusBusy = 0x80;

// Built afresh on every read. With index 1, no parameters, no response, no data and no queued
// command it gives 0x01 + 0x08 + 0x10 = 0x19.
uint8_t status_port()
{
    uint8_t v = g_cd.index_reg;
    if (g_cd.param_count == 0)
        v |= kStatusParamEmpty;
    if (g_cd.param_count < kFifoSize)
        v |= kStatusParamNotFull;
    if (g_cd.response_read < g_cd.response_count)
        v |= kStatusResponseReady;
    // Both conditions count: unread bytes stay hidden until the guest sets the request bit.
    if ((g_cd.request_reg & kRequestData) != 0 && cd_slot_has_unread(g_cd_read.ring[g_cd_read.ring_read]))
        v |= kStatusDataReady;
    if (g_cd.queued_cmd.active != 0)
        v |= kStatusBusy;
    return v;
}

// Each read consumes a byte. Past the end it returns 0 and leaves the read index alone, so extra
// reads cannot run off the FIFO.
uint8_t next_response_byte()
{
    if (g_cd.response_read >= g_cd.response_count)
        return 0;
    return g_cd.response_fifo[g_cd.response_read++];
}

void write_command(uint8_t opcode)
{
    event_ring_record_aux(kEventNextDue, kCdEventCommand, opcode);
    if (g_cd.irq_flag == 0) {
        exec_command(opcode);
        return;
    }
    // An older interrupt is unacknowledged: the command waits (a later one replaces it).
    CdromQueued& q = g_cd.queued_cmd;
    q.cmd = opcode;
    q.count = g_cd.param_count;
    // The parameters must be copied before the FIFO is emptied below; bytes written from then on
    // belong to the next command. The port 2 write keeps the count within kFifoSize.
    for (int i = 0; i < q.count; ++i)
        q.params[i] = g_cd.param_fifo[i];
    q.active = 1;
    cd_trace('Q', opcode, uint32_t(q.count), 1);
    cd_note_command('Q', opcode, q.params, q.count);
    cd_log_command("QUEUE", opcode, q.params, q.count, 0, -1);
    g_cd.param_count = 0;
}

void acknowledge(uint8_t value)
{
    const uint8_t before = g_cd.irq_flag & kIrqFlagBits;
    // Writing a 1 clears that bit: flag 3 acknowledged with 1 leaves 2, which still counts as
    // flagged and still holds commands back.
    g_cd.irq_flag = uint8_t(g_cd.irq_flag & ~(value & kIrqFlagBits));
    // The latch drops only on the change from flagged to fully clear, so a partial acknowledge, or
    // one with nothing flagged, leaves it as it was.
    if (before != 0 && (g_cd.irq_flag & kIrqFlagBits) == 0)
        g_cd.intc_request_latched = 0;
    if ((value & kAckClearParams) != 0)
        g_cd.param_count = 0;
    // Zero means no time has been set. A further acknowledge therefore does not push back a
    // presentation already scheduled.
    if (g_cd_read.pending_dataready != 0 && g_cd_read.pending_present_due == 0)
        g_cd_read.pending_present_due = cd_now() + kCdDeferredPresentDelay;
    // A second response that fell due while the acknowledged interrupt was flagged comes after the
    // acknowledge, as a deferred INT1 does: a handler that acknowledges before it reads its response
    // still finds that response in the FIFO. Until then it holds a queued command back as its
    // interrupt would.
    if (g_cd.pending.active != 0 && cd_now() >= g_cd.pending.due && g_cd.irq_flag == 0) {
        // A response due at 1,000 and acknowledged at 1,500 moves to 1,500 plus the delay.
        // Returning here keeps the queued command from running ahead of it.
        g_cd.pending.due = cd_now() + kCdDeferredPresentDelay;
        return;
    }
    if (g_cd.queued_cmd.active != 0 && g_cd.irq_flag == 0)
        cd_run_queued();
}

}  // namespace

// With a null path the image already open stays mounted, because g_cd_iso lies outside the state
// being reset.
void cdrom_init(const char* path)
{
    memory_attach_cdrom({.read = cdrom_read, .write = cdrom_write});
    psx_attach_cdrom_events({.advance = cdrom_advance,
                             .cycles_to_irq = cdrom_cycles_to_irq,
                             .irq_distance_steady = cdrom_irq_distance_steady,
                             .additive_cycles = cdrom_additive_cycles,
                             .notify_game_started = cdrom_notify_game_started});
    // This wipes every register, so the non-zero starting values have to be written after it.
    g_cd = CdromRegs{};
    g_cd.irq_enable = kIrqFlagBits;
    g_cd.setloc_lba = -1;
    cd_read_reset();
    cd_audio_reset();
    cd_speed_reset();
    spu_cd_audio_reset();
    if (path != nullptr) {
        iso_close(g_cd_iso);
        g_cd_iso = iso_open(path);
    }
    // Must follow both the register reset, which would erase it, and the mount, which decides it.
    g_cd.stat_reg = g_cd_iso != nullptr ? kStatMotorOn : kStatNoDisc;
    cd_diag_init();
    cdrom_timing_clear();
}

int cdrom_has_disc() { return g_cd_iso != nullptr ? 1 : 0; }

namespace {

uint32_t port_read(uint32_t addr)
{
    switch (addr) {
    case kCdromStatus: return status_port();
    case kCdromPort1: return next_response_byte();
    case kCdromPort2: return cd_data_port_read();
    case kCdromPort3:
        // An odd index gives the flag with the top three bits set, so flag 3 reads as 0xE3; an
        // even index gives the plain enable mask.
        return (g_cd.index_reg & 1) == 0 ? g_cd.irq_enable : uint8_t(g_cd.irq_flag | kIrqFlagReadBits);
    default: return 0;
    }
}

// The index lasts until the next status write. After writing 2 to the status port, a port 2 write
// sets kVolLL; with index 0 the same write adds a parameter. Parameters beyond kFifoSize are
// dropped.
void port_write(uint32_t addr, uint32_t value)
{
    const uint8_t v = uint8_t(value);
    const uint8_t index = g_cd.index_reg;
    switch (addr) {
    case kCdromStatus: g_cd.index_reg = v & kIndexMask; return;
    case kCdromPort1:
        if (index == 0)
            write_command(v);
        else if (index == 3)
            cd_pending_vol[kVolRR] = v;
        return;
    case kCdromPort2:
        if (index == 0) {
            if (g_cd.param_count < kFifoSize)
                g_cd.param_fifo[g_cd.param_count++] = v;
        } else if (index == 1) {
            g_cd.irq_enable = v & kIrqFlagBits;
        } else {
            cd_pending_vol[index == 2 ? kVolLL : kVolRL] = v;
        }
        return;
    case kCdromPort3:
        if (index == 0) {
            g_cd.request_reg = v;
            // Dropping the request bit rewinds the current slot, so the next request starts again
            // at the sector's first byte.
            if ((v & kRequestData) == 0)
                g_cd_read.ring[g_cd_read.ring_read].pos = 0;
        } else if (index == 1) {
            acknowledge(v);
        } else if (index == 2) {
            cd_pending_vol[kVolLR] = v;
        } else if ((v & kApplyVolume) != 0) {
            // Volume bytes are staged one by one and copied together here, so no sector is scaled
            // by a half-written matrix.
            for (int i = 0; i < kVolCount; ++i)
                cd_decode_vol[i] = cd_pending_vol[i];
        }
        return;
    default: return;
    }
}

}  // namespace

uint32_t cdrom_read(uint32_t addr)
{
    const uint32_t v = port_read(addr);
    cd_trace('R', addr, v, 1);
    return v;
}

void cdrom_write(uint32_t addr, uint32_t value)
{
    // Traced before the write acts, so the entry precedes those the write itself causes, such as a
    // queued command's.
    cd_trace('W', addr, value, 1);
    port_write(addr, value);
}

int32_t cdrom_get_setloc_lba() { return g_cd.setloc_lba; }

void cdrom_debug_snapshot(CdromDebugSnapshot* record)
{
    if (record == nullptr)
        return;
    const CdromReadState& r = g_cd_read;
    const CdromSlot& s = r.ring[r.ring_read];
    const uint64_t now = cd_now();
    // The comparison comes first because the unsigned subtraction would wrap for a past time. At
    // time 1,000, a due time of 900 gives 0 and 1,250 gives 250; the cap is applied before
    // narrowing to 32 bits.
    auto remaining = [now](uint64_t due) {
        return due > now ? int32_t(std::min<uint64_t>(due - now, kCdMaxCyclesToIrq)) : 0;
    };
    CdromDebugSnapshot& d = *record;
    d = CdromDebugSnapshot{};
    d.last_sector_lba = r.last_sector_lba;
    d.slot_size = uint32_t(s.size);
    d.slot_pos = uint32_t(s.pos);
    d.mode_reg = g_cd.mode_reg;
    d.slot_unread = cd_slot_has_unread(s) ? 1u : 0u;
    d.trace_seq = cdrom_debug_get_trace(nullptr);
    d.index_reg = g_cd.index_reg;
    d.stat_reg = g_cd.stat_reg;
    d.request_reg = g_cd.request_reg;
    d.irq_enable = g_cd.irq_enable;
    d.irq_flag = g_cd.irq_flag;
    d.seek_min = g_cd.seek_min;
    d.seek_sec = g_cd.seek_sec;
    d.seek_sect = g_cd.seek_sect;
    d.pending_cmd = g_cd.pending.cmd;
    d.queued_cmd = g_cd.queued_cmd.cmd;
    d.queued_active = uint8_t(g_cd.queued_cmd.active);
    d.queued_count = g_cd.queued_cmd.count;
    d.reading = r.reading;
    d.disc_present = cdrom_has_disc();
    d.param_count = g_cd.param_count;
    d.response_read = g_cd.response_read;
    d.response_count = g_cd.response_count;
    d.read_lba = cd_read_position_lba();
    d.read_cmd = r.read_cmd;
    d.filter_file = g_cd.filter_file;
    d.filter_channel = g_cd.filter_channel;
    d.cd_muted = g_cd.cd_muted;
    d.read_delay = r.read_delay;
    d.present_delay = remaining(g_cd.irq_present_due);
    d.pending_active = g_cd.pending.active;
    // An inactive response may still hold an old due time, so it reports 0.
    d.pending_remaining = g_cd.pending.active != 0 ? remaining(g_cd.pending.due) : 0;
    d.pending_phase = g_cd.pending.phase;
    d.disc_speed_divisor = g_disc_speed_divisor;
    d.i_stat = i_stat;
    d.last_sector_size = r.last_sector_size;
    d.last_sector_frame = r.last_sector_frame;
    d.last_sector_mode = r.last_sector_mode;
    d.last_sector_have_raw = r.last_sector_have_raw;
    d.pending_dataready = r.pending_dataready;
    d.int1_deferred = r.deferred_datareadies;
    d.int1_lost = r.lost_datareadies;
    d.consumer_waits = r.accel_waits;
    d.consumer_wait_cycles = r.accel_wait_cycles;
    d.starved_reads = r.starved_reads;
    d.dropped_sectors = r.dropped_sectors;
}
