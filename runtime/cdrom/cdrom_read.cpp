// The read pipeline: read start, the sector countdown, one sector's read into the eight-slot ring,
// INT1 and its deferral, and the data port and DMA port that empty the current slot.
#include <cstring>

#include "platform/byte_io.h"
#include "runtime/cdrom/cdrom_audio_internal.h"
#include "runtime/cdrom/cdrom_cmd_log.h"
#include "runtime/cdrom/cdrom_diag_internal.h"
#include "runtime/cdrom/cdrom_irq.h"
#include "runtime/cdrom/cdrom_read.h"
#include "runtime/cdrom/cdrom_read_internal.h"
#include "runtime/cdrom/cdrom_speed_internal.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/cdrom_timing_diag.h"
#include "runtime/core/debug_words.h"
#include "runtime/core/device_events.h"
#include "runtime/core/event_ring.h"

namespace {

// Turns elapsed cycles into sectors for the guest. cd_read_advance asks cd_read_pace whether the
// read may move, counts read_delay down and, when it runs out, has deliver_sector read the sector
// at the read position, steps the position and arms the next delay. In the ring, ring_write is the
// slot filled last and ring_read the slot the data port and DMA port drain; a sector reaches the
// guest once ring_read moves to its slot. start_read_stream sets up the position, the empty ring
// and the first delay that the countdown relies on. An INT1 that finds another interrupt flagged
// is parked in the pending_dataready fields and raised later by cd_deferred_dataready_advance.
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kDataSectorWords = kSectorUserDataSize / kWordBytes;
// Rounded up, so a size that is no multiple of four would still be covered by the last word.
constexpr uint32_t kWholeSectorWords = (kWholeSectorSize + kWordBytes - 1) / kWordBytes;
constexpr size_t kSynthSubheaderZeros = 8;

// Scratch for the sector being read, overwritten by each read_sector_at. The helpers that use
// s_raw and s_user therefore have to run before the next sector is read.
uint8_t s_raw[kSectorRawSize];
uint8_t s_user[kSectorUserDataSize];

CdromSlot& current_slot() { return g_cd_read.ring[g_cd_read.ring_read]; }

// An accelerated read holds its delay while the consumer is behind, until a sector period has
// passed.
bool accelerated_read_waits(const CdromReadState& r, bool consumer_behind)
{
    // The hold is bounded: once the cycles held add up to a sector period this turns false, and
    // the read counts on even with the consumer still behind.
    return !cd_realtime_only() && g_disc_speed_divisor != 1 && consumer_behind &&
           uint32_t(r.accel_block_accum) < cd_sector_period();
}

// The status and slot are passed in because a deferred INT1 reports the values of the moment its
// sector arrived, not the current ones.
void raise_dataready(uint8_t stat, int32_t slot)
{
    cd_response_clear();
    cd_response_push(stat);
    // The ports must point at this sector before the interrupt goes up, or the handler would read
    // an older one.
    g_cd_read.ring_read = slot;
    cd_set_irq(kIntDataReady);
    ++g_cd_read.dataready_count;
    cd_timing_irq_armed();
    // cd_set_irq has just set a presentation time, so this call raises the line only if that time
    // has already come.
    fire_cdrom_irq();
}

void advance_position()
{
    // The position is kept in binary, not BCD, and carries like a clock: 00:59:74 is followed by
    // 01:00:00. Minutes do not wrap.
    CdromReadState& r = g_cd_read;
    if (++r.read_sect == kCdSectorsPerSecond) {
        r.read_sect = 0;
        if (++r.read_sec == kCdSecondsPerMinute) {
            r.read_sec = 0;
            ++r.read_min;
        }
    }
}

// A sector the pipeline read: deliver INT1 now, let a running DMA carry on into it, or defer INT1
// until the older interrupt is acknowledged.
void deliver_sector()
{
    CdromReadState& r = g_cd_read;
    const int delivered = read_sector_at(r.read_min, r.read_sec, r.read_sect);
    // An XA or filtered sector fills no slot and raises no INT1, but cd_read_advance still steps
    // past it.
    if (delivered == 0)
        return;
    // The position has not been advanced yet, so this LBA is that of the sector just read.
    cd_timing_sector(cd_read_position_lba(), g_psx_device_events.dma.cdrom_transfer_active());
    if (g_cd.irq_flag == 0) {
        raise_dataready(g_cd.stat_reg, r.ring_write);
        return;
    }
    // An older interrupt is still flagged, yet the ports move on to the new slot at once. Bytes
    // left unread in the previous slot are no longer reachable through them.
    r.ring_read = r.ring_write;
    // A running transfer takes this sector as its continuation, so no INT1 is raised or parked for
    // it.
    if (g_psx_device_events.dma.cdrom_transfer_active() != 0)
        return;
    cd_timing_deferred(r.pending_dataready != 0);
    // There is room for one deferred INT1. A second one replaces it, and the first sector's INT1
    // is never raised.
    if (r.pending_dataready != 0) {
        cd_trace('P', uint32_t(cd_read_position_lba()), uint32_t(r.pending_dataready_slot), 0);
        ++r.lost_datareadies;
    }
    ++r.deferred_datareadies;
    // pending_present_due is not set here; the parked INT1 waits until that time has been armed
    // and has passed.
    r.pending_dataready = 1;
    r.pending_dataready_stat = g_cd.stat_reg;
    r.pending_dataready_slot = r.ring_write;
}

void reload_delay()
{
    CdromReadState& r = g_cd_read;
    r.accel_block_accum = 0;
    const int32_t step = int32_t(cd_read_step());
    // read_delay is zero or below here, and adding the step carries the overshoot over to keep the
    // average rate: -300 with a step of 10,000 gives 9,700. An overshoot of a whole step or more
    // starts again with a full step instead of leaving a delay that has already run out.
    r.read_delay += step;
    if (r.read_delay <= 0)
        r.read_delay = step;
    cd_timing_schedule(cd_now() + uint64_t(r.read_delay));
}

void note_last_sector(int32_t lba, uint8_t header_mode, int have_raw)
{
    CdromReadState& r = g_cd_read;
    r.last_sector_lba = lba;
    r.last_sector_frame = int32_t(debug_frame_count());
    r.last_sector_mode = g_cd.mode_reg;
    r.last_sector_have_raw = uint8_t(have_raw);
    r.last_sector_raw_mode = header_mode;
    // In a Mode 1 sector these offsets hold user data, so the subheader fields are recorded for
    // Mode 2 only. Without a raw sector header_mode is 0 and they are zero as well.
    const bool xa = header_mode == kSectorMode2;
    r.last_sector_xa_file = xa ? s_raw[kSectorSubheaderFile] : 0;
    r.last_sector_xa_channel = xa ? s_raw[kSectorSubheaderChannel] : 0;
    r.last_sector_xa_submode = xa ? s_raw[kSectorSubheaderSubmode] : 0;
    r.last_sector_xa_coding = xa ? s_raw[kSectorSubheaderCoding] : 0;
}

// Whole-sector mode on an image without raw sectors: a header of the read position, eight zero
// subheader bytes, then the user data.
void fill_synthetic_whole_sector(CdromSlot& slot)
{
    // Relies on the caller having zeroed slot.data: the eight subheader bytes are skipped, not
    // written.
    const CdromReadState& r = g_cd_read;
    slot.data[0] = cd_bcd(r.read_min);
    slot.data[1] = cd_bcd(r.read_sec);
    slot.data[2] = cd_bcd(r.read_sect);
    slot.data[3] = kSectorMode2;
    std::memcpy(slot.data + kSectorHeaderSize + kSynthSubheaderZeros, s_user, kSectorUserDataSize);
    slot.size = int32_t(kSynthWholeSectorSize);
}

}  // namespace

bool cd_consumer_behind()
{
    // A flagged interrupt alone does not count while a CD DMA runs, since deliver_sector lets that
    // transfer carry on into the next sector. A parked INT1 counts either way.
    return g_cd_read.pending_dataready != 0 ||
           (g_cd.irq_flag != 0 && g_psx_device_events.dma.cdrom_transfer_active() == 0);
}

void cd_read_reset()
{
    std::memset(&g_cd_read, 0, sizeof g_cd_read);
    // LBA 0 is a real sector, so -1 marks that none has been read.
    g_cd_read.last_sector_lba = -1;
}

// Clears the flag alone. The delay, the slots, a parked INT1 and the status bits stay, and a
// caller that wants them gone clears them itself, as stop_media does.
void cd_stop_reading() { g_cd_read.reading = 0; }

bool read_continues_current_stream()
{
    const CdromReadState& r = g_cd_read;
    if (r.reading == 0)
        return false;
    // The read position is the next sector to come. After sector 100 has been read, a pending
    // Setloc to 101 continues the stream, while one to 100 needs a new start.
    return g_cd.setloc_pending == 0 || cd_read_position_lba() == g_cd.setloc_lba;
}

void start_read_stream(uint8_t opcode)
{
    CdromReadState& r = g_cd_read;
    // The ports return 0 until the guest requests data again.
    g_cd.request_reg &= uint8_t(~kRequestData);
    cd_cdda_stop();
    for (CdromSlot& s : r.ring)
        s.size = s.pos = 0;
    g_cd.stat_reg &= uint8_t(~kStatPlaying);
    // read_sector_at steps ring_write before filling, so the first sector of a stream lands in
    // slot 1.
    r.ring_read = r.ring_write = 0;
    // A parked INT1 of the old stream would point at a slot that has just been emptied.
    r.pending_dataready = 0;
    r.pending_present_due = 0;
    if ((g_cd.mode_reg & kModeXaAdpcm) != 0)
        cd_xa_reset();
    r.read_cmd = opcode;
    // The Setloc is used up here, so a later read command without a new one can continue this
    // stream.
    g_cd.setloc_pending = 0;
    r.read_min = g_cd.seek_min;
    r.read_sec = g_cd.seek_sec;
    r.read_sect = g_cd.seek_sect;
    r.accel_block_accum = 0;
    r.read_delay = int32_t(cd_first_read_delay());
    g_cd.stat_reg |= kStatReading;
    r.reading = 1;
    event_ring_record_aux(kEventNextDue, kCdEventReadStart, uint32_t(r.read_delay));
    cd_timing_note_delay(kCdDelayReadStart, uint32_t(r.read_delay));
    cd_timing_schedule(cd_now() + uint64_t(r.read_delay));
    cd_log_read_start();
}

// Returns 1 when the sector went into the ring, with ring_write moved to its slot, and 0 when the
// XA path or the filter took it. ring_read is left for deliver_sector to move.
int read_sector_at(int32_t minute, int32_t second, int32_t sector)
{
    CdromReadState& r = g_cd_read;
    const int32_t lba = cd_msf_lba(minute, second, sector);
    int have_raw = 0;
    if (g_cd_iso != nullptr)
        have_raw = iso_read_raw_sector(g_cd_iso, lba, s_raw, int(kSectorRawSize));
    uint8_t header_mode = 0;
    if (have_raw != 0) {
        header_mode = s_raw[kSectorModeOffset];
        // Mode 1 sectors carry their user data straight after the header, as the disc reader's own
        // 2048-byte reads take it; PlayStation data sectors are Mode 2.
        const size_t offset = header_mode == kSectorMode1 ? kSectorMode1DataOffset : kSectorMode2DataOffset;
        std::memcpy(s_user, s_raw + offset, kSectorUserDataSize);
    } else {
        std::memset(s_raw, 0, sizeof s_raw);  // a failed read may have written part of it
        // With no disc or a failed read, the sector still goes into the ring as zeros and is
        // reported as delivered.
        if (g_cd_iso == nullptr || iso_read_sector(g_cd_iso, lba, s_user) == 0)
            std::memset(s_user, 0, sizeof s_user);
    }
    const uint8_t submode = s_raw[kSectorSubheaderSubmode];
    const bool realtime_audio = (submode & (kSubmodeAudio | kSubmodeRealTime)) == (kSubmodeAudio | kSubmodeRealTime);
    // The submode byte means something only in a Mode 2 sector, hence the header_mode test. With
    // the filter on, real-time audio stays out of the data ring even when it was not played.
    const bool filtered = (g_cd.mode_reg & kModeXaFilter) != 0 && header_mode == kSectorMode2 && realtime_audio;
    int delivered = 0;
    const int xa_played = maybe_deliver_xa_audio(s_raw, lba, header_mode);
    if (xa_played != 0 || filtered) {
        std::memset(r.last_sector_buffer, 0, sizeof r.last_sector_buffer);
        std::memcpy(r.last_sector_buffer, s_user, kSectorUserDataSize);
        r.last_sector_size = uint32_t(kSectorUserDataSize);
    } else {
        const CdromSlot& current = current_slot();
        if (cd_slot_has_unread(current))
            cd_trace('O', uint32_t(lba), uint32_t(current.pos), 0);
        const int32_t next = (r.ring_write + 1) % kRingSlots;
        CdromSlot& slot = r.ring[next];
        // This slot was last filled eight sectors ago; whatever was left unread in it is
        // overwritten below.
        if (cd_slot_has_unread(slot))
            ++r.dropped_sectors;
        std::memset(slot.data, 0, sizeof slot.data);
        if ((g_cd.mode_reg & kModeWholeSector) != 0 && have_raw != 0) {
            std::memcpy(slot.data, s_raw + kSectorHeaderOffset, kWholeSectorSize);
            slot.size = int32_t(kWholeSectorSize);
        } else if ((g_cd.mode_reg & kModeWholeSector) != 0) {
            fill_synthetic_whole_sector(slot);
        } else {
            std::memcpy(slot.data, s_user, kSectorUserDataSize);
            slot.size = int32_t(kSectorUserDataSize);
        }
        slot.pos = 0;
        r.ring_write = next;
        std::memcpy(r.last_sector_buffer, slot.data, sizeof r.last_sector_buffer);
        r.last_sector_size = uint32_t(slot.size);
        cd_burst_note_sector();
        delivered = 1;
    }
    note_last_sector(lba, header_mode, have_raw);
    cd_note_sector(lba, s_raw, s_user, have_raw, header_mode, delivered, xa_played);
    return delivered;
}

bool cd_warm_route_holds() { return g_cd_warm.active != 0 && cd_consumer_behind(); }

CdReadPace cd_read_pace()
{
    const CdromReadState& r = g_cd_read;
    if (r.reading == 0)
        return CdReadPace::kIdle;
    const bool consumer_behind = cd_consumer_behind();
    // Tested before the accelerated hold because that one ends after a sector period, while a warm
    // route holds for as long as the consumer is behind.
    if (g_cd_warm.active != 0 && consumer_behind)
        return CdReadPace::kWarmHeld;
    if (accelerated_read_waits(r, consumer_behind))
        return CdReadPace::kAcceleratedHeld;
    return CdReadPace::kCounting;
}

void cd_read_advance(uint32_t elapsed)
{
    CdromReadState& r = g_cd_read;
    switch (cd_read_pace()) {
    case CdReadPace::kIdle: return;
    case CdReadPace::kWarmHeld:
        ++g_cd_warm.consumer_waits;
        g_cd_warm.wait_cycles += elapsed;
        return;
    case CdReadPace::kAcceleratedHeld:
        // With a period of 10,000 and advances of 4,000, the hold lasts three advances; the sum is
        // then 12,000 and the next advance counts read_delay down.
        r.accel_block_accum += int32_t(elapsed);
        ++r.accel_waits;
        r.accel_wait_cycles += elapsed;
        return;
    case CdReadPace::kCounting: break;
    }
    // One advance delivers at most one sector, however many cycles it covers.
    r.read_delay -= int32_t(elapsed);
    if (r.read_delay > 0)
        return;
    // The order matters: delivery reads at the current position and its timing and trace calls use
    // it, so the position steps afterwards.
    deliver_sector();
    advance_position();
    reload_delay();
}

bool cd_read_delay_steady()
{
    switch (cd_read_pace()) {
    case CdReadPace::kIdle:
    case CdReadPace::kWarmHeld: return true;
    // The hold ends through accumulated time and not through read_delay, so the answer does not
    // fall evenly.
    case CdReadPace::kAcceleratedHeld: return false;
    case CdReadPace::kCounting: return g_cd_read.read_delay > 0;
    }
    return false;
}

void cd_deferred_dataready_advance()
{
    CdromReadState& r = g_cd_read;
    if (r.pending_present_due == 0 || cd_now() < r.pending_present_due)
        return;
    // Cleared before the flag is tested: if another interrupt is flagged by now, INT1 stays parked
    // until a new presentation time is armed.
    r.pending_present_due = 0;
    if (g_cd.irq_flag != 0)
        return;
    r.pending_dataready = 0;
    raise_dataready(r.pending_dataready_stat, r.pending_dataready_slot);
}

uint8_t cd_data_port_read()
{
    if ((g_cd.request_reg & kRequestData) == 0)
        return 0;
    CdromSlot& s = current_slot();
    if (!cd_slot_has_unread(s)) {
        // An empty slot counts as starvation only when a newer sector is already in the ring.
        if (g_cd_read.ring_read != g_cd_read.ring_write)
            ++g_cd_read.starved_reads;
        return 0;
    }
    return s.data[s.pos++];
}

int cdrom_dma_ready()
{
    if ((g_cd.request_reg & kRequestData) == 0)
        return 0;
    const CdromSlot& s = current_slot();
    // A remainder of one to three bytes is never offered to DMA. After one byte read through the
    // data port, 2,047 bytes give 511 words and leave three bytes behind.
    if (s.size - s.pos >= int32_t(kWordBytes))
        return 1;
    if (g_cd_read.ring_read != g_cd_read.ring_write)
        ++g_cd_read.starved_reads;
    return 0;
}

uint32_t cdrom_dma_read()
{
    if ((g_cd.request_reg & kRequestData) == 0)
        return 0;
    CdromSlot& s = current_slot();
    if (s.size - s.pos < int32_t(kWordBytes))
        return 0;
    const uint32_t word = platform::le_get_u32(s.data + s.pos);
    s.pos += int32_t(kWordBytes);
    if (cd_dma_trace_on())
        cd_trace('D', cdrom_dma_sector_word_count(), word, uint8_t(kWordBytes));
    return word;
}

uint32_t cdrom_dma_sector_word_count()
{
    const CdromSlot& s = current_slot();
    // Uses the slot's full size, not what is left unread, so a drained slot still reports its
    // sector. An empty slot falls back on the size the mode register selects.
    if (s.size > 0)
        return (uint32_t(s.size) + kWordBytes - 1) / kWordBytes;
    return (g_cd.mode_reg & kModeWholeSector) != 0 ? kWholeSectorWords : kDataSectorWords;
}

int cdrom_data_read_active() { return g_cd_read.reading != 0 && g_cd_audio.xa_stream_active == 0 ? 1 : 0; }

int cdrom_fmv_stream_pending()
{
    // An XA stream counts here even with no read running, whereas it makes cdrom_data_read_active
    // return 0. Without one, both can be 1 for the same read.
    if (g_cd_audio.xa_stream_active != 0)
        return 1;
    return g_cd_read.reading != 0 && (g_cd.mode_reg & kModeRealTimeOnly) != 0 ? 1 : 0;
}
