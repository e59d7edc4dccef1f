// Section 11 of the snapshot container: the controller's registers, the current sector slot, the
// last sector, the read, CD-DA and XA state, the speed mode and the pending and queued commands, in a
// fixed little-endian layout of 4,931 bytes. Times are stored as delays from the moment of writing,
// so a restore at any guest cycle count keeps every remaining delay.
#include <algorithm>
#include <cstring>

#include "platform/byte_io.h"
#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/cdrom/cdrom_state.h"

namespace {

// Saves the drive's globals into one byte section and puts them back. cdrom_snapshot_write and
// cdrom_snapshot_apply list the same fields by hand in the same order, so a field added, removed
// or resized must change in both, along with the offsets below and the section size.
// cdrom_snapshot_read runs the check first and applies the section only if it passes, so a refused
// one leaves the drive as it was. Of the ring, just the slot being drained is kept; it comes back
// as slot 0 with the others empty.
constexpr size_t kReservedBytes = 16;
constexpr uint8_t kIndexMax = 3;
// Field offsets the restore checks before it changes anything.
constexpr size_t kOffIndexReg = 0;
// Five single bytes, four 32-bit values and the 16 parameter bytes come first: 5 + 16 + 16 = 37.
constexpr size_t kOffParamCount = 37;
constexpr size_t kOffResponseRead = 57;
constexpr size_t kOffResponseCount = 61;
// The slot data starts at 65; two buffers of 2,340 bytes, the slot's three 32-bit values and the
// last sector's LBA follow: 65 + 4,680 + 12 + 4 = 4,761.
constexpr size_t kOffLastSectorSize = 4761;
constexpr size_t kOffDivisors = 4879;  // disc speed divisor, game divisor, instant budget
// From 4,879: 12 bytes of speed settings, 13 of the pending command, the queued command byte and
// its 16 parameters.
constexpr size_t kOffQueuedCount = 4921;

// Fields appended to a buffer of known size.
class SectionWriter {
public:
    // No write is checked against an end, so the buffer must hold kCdromSnapshotBytes.
    explicit SectionWriter(uint8_t* out) : p_(out) {}
    void u8(uint8_t v) { *p_++ = v; }
    void u32(uint32_t v)
    {
        platform::le_put_u32(p_, v);
        p_ += 4;
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u64(uint64_t v)
    {
        platform::le_put_u64(p_, v);
        p_ += 8;
    }
    void bytes(const uint8_t* data, size_t n)
    {
        std::memcpy(p_, data, n);
        p_ += n;
    }
    void zeros(size_t n)
    {
        std::memset(p_, 0, n);
        p_ += n;
    }

private:
    uint8_t* p_;
};

// Cycles from now until `due`, at most 0x7FFFFFFF; 0 when unset or passed.
int32_t delay_until(uint64_t due)
{
    // At cycle 1,000 a due time of 1,600 gives 600 and one of 900 gives 0. The upper bound keeps
    // the result within a signed 32-bit field.
    const uint64_t now = cd_now();
    if (due == 0 || due <= now)
        return 0;
    return int32_t(std::min<uint64_t>(due - now, kCdMaxCyclesToIrq));
}

int32_t at(const uint8_t* b, size_t offset) { return int32_t(platform::le_get_u32(b + offset)); }

// The upper bound is inclusive because a full FIFO has a count of kFifoSize.
bool count_ok(int32_t v) { return v >= 0 && v <= kFifoSize; }

// Counts, indexes and sizes that would let later port or DMA reads run past their buffers, and
// speed settings that would divide by zero, refuse the whole section.
bool section_sane(const uint8_t* b)
{
    if (b[kOffIndexReg] > kIndexMax)
        return false;
    if (!count_ok(at(b, kOffParamCount)) || !count_ok(at(b, kOffResponseRead)) ||
        !count_ok(at(b, kOffResponseCount)) || !count_ok(at(b, kOffQueuedCount)))
        return false;
    // The cast turns a negative size into a huge one, so a single comparison refuses both. The
    // current slot's size and position are not tested here; cdrom_snapshot_apply corrects them.
    if (uint32_t(at(b, kOffLastSectorSize)) > kWholeSectorSize)
        return false;
    const int32_t divisor = at(b, kOffDivisors);
    const int32_t game_divisor = at(b, kOffDivisors + 4);
    const int32_t budget = at(b, kOffDivisors + 8);
    return divisor >= 0 && game_divisor >= 0 && budget >= 1 && budget <= kInstantRateMax;
}

}  // namespace

uint32_t cdrom_snapshot_bytes() { return kCdromSnapshotBytes; }

void cdrom_snapshot_write(uint8_t* buffer)
{
    if (buffer == nullptr)
        return;
    const CdromRegs& c = g_cd;
    const CdromReadState& r = g_cd_read;
    const CdromAudio& a = g_cd_audio;
    // Sectors in the other slots are not saved, even one newer than the slot being drained.
    const CdromSlot& slot = r.ring[r.ring_read];
    SectionWriter w(buffer);
    w.u8(c.index_reg);
    w.u8(c.stat_reg);
    w.u8(c.request_reg);
    w.u8(c.irq_enable);
    w.u8(c.irq_flag);
    w.i32(c.intc_request_latched);
    w.u32(c.irq_generation);
    w.u32(c.intc_latched_generation);
    // An interrupt whose time has passed is stored as 0, which present_cdrom_irq treats like no
    // wait at all.
    w.i32(delay_until(c.irq_present_due));
    w.bytes(c.param_fifo, kFifoSize);
    w.i32(c.param_count);
    w.bytes(c.response_fifo, kFifoSize);
    w.i32(c.response_read);
    w.i32(c.response_count);
    w.bytes(slot.data, kWholeSectorSize);
    w.i32(slot.pos);
    // Derived from the two values around it; the restore skips it.
    w.i32(slot.size > 0 && slot.pos < slot.size ? 1 : 0);
    w.i32(slot.size);
    w.bytes(r.last_sector_buffer, kWholeSectorSize);
    w.i32(r.last_sector_lba);
    w.u32(r.last_sector_size);
    w.zeros(kReservedBytes);
    w.u32(0);  // the host frame of the last sector differs between machines in the same guest state
    w.u8(r.last_sector_mode);
    w.u8(r.last_sector_have_raw);
    w.u8(r.last_sector_raw_mode);
    w.u8(r.last_sector_xa_file);
    w.u8(r.last_sector_xa_channel);
    w.u8(r.last_sector_xa_submode);
    w.u8(r.last_sector_xa_coding);
    w.u8(c.seek_min);
    w.u8(c.seek_sec);
    w.u8(c.seek_sect);
    w.i32(c.setloc_lba);
    w.i32(c.setloc_seek_far);
    w.i32(r.reading);
    w.i32(r.read_min);
    w.i32(r.read_sec);
    w.i32(r.read_sect);
    w.u8(c.mode_reg);
    w.u8(r.read_cmd);
    // Already a count of remaining cycles, so unlike the due times it is stored as it is.
    w.i32(r.read_delay);
    w.u8(c.filter_file);
    w.u8(c.filter_channel);
    w.u8(c.cd_muted);
    w.i32(a.cdda_playing);
    w.i32(a.cdda_track);
    w.i32(a.cdda_lba);
    w.i32(a.cdda_delay);
    w.i32(a.cdda_data_end_pending);
    w.u64(a.cdda_sectors_played);
    w.i32(a.xa_hist_l[0]);
    w.i32(a.xa_hist_l[1]);
    w.i32(a.xa_hist_r[0]);
    w.i32(a.xa_hist_r[1]);
    w.u8(a.xa_stream_file);
    w.u8(a.xa_stream_channel);
    w.u8(a.xa_stream_coding);
    w.i32(a.xa_stream_active);
    w.i32(g_disc_speed_divisor);
    w.i32(g_game_divisor);
    w.i32(g_instant_max_per_frame);
    w.u8(c.pending.cmd);
    w.i32(c.pending.active);
    // An inactive command may still hold an old due time; writing 0 keeps that out of the section.
    w.i32(c.pending.active != 0 ? delay_until(c.pending.due) : 0);
    w.i32(c.pending.phase);
    w.u8(c.queued_cmd.cmd);
    w.bytes(c.queued_cmd.params, kFifoSize);
    w.i32(c.queued_cmd.count);
    w.i32(c.queued_cmd.active);
    // The parked INT1 is saved without its slot or presentation time, which the restore sets to
    // slot 0 and unarmed.
    w.u8(r.pending_dataready);
    w.u8(r.pending_dataready_stat);
}

int cdrom_snapshot_check(const uint8_t* buffer, size_t length)
{
    // The length is tested before section_sane, which reads at fixed offsets as far as the queued
    // count.
    return buffer != nullptr && length == kCdromSnapshotBytes && section_sane(buffer);
}

// Writes straight into the live state and refuses nothing, so the buffer must have passed
// cdrom_snapshot_check.
void cdrom_snapshot_apply(const uint8_t* buffer, size_t length)
{
    CdromRegs& c = g_cd;
    CdromReadState& r = g_cd_read;
    CdromAudio& a = g_cd_audio;
    platform::ByteReader in(buffer, length);
    c.index_reg = in.u8();
    c.stat_reg = in.u8();
    c.request_reg = in.u8();
    c.irq_enable = in.u8();
    c.irq_flag = in.u8();
    c.intc_request_latched = in.i32();
    c.irq_generation = in.u32();
    c.intc_latched_generation = in.u32();
    const int32_t present_delay = in.i32();
    in.bytes(c.param_fifo, kFifoSize);
    c.param_count = in.i32();
    in.bytes(c.response_fifo, kFifoSize);
    c.response_read = in.i32();
    c.response_count = in.i32();

    for (CdromSlot& s : r.ring) {
        std::memset(s.data, 0, sizeof s.data);
        s.size = s.pos = 0;
    }
    CdromSlot& slot = r.ring[0];
    in.bytes(slot.data, kWholeSectorSize);
    const int32_t pos = in.i32();
    in.i32();  // the unread flag follows from pos and size
    const int32_t size = in.i32();
    // A size outside 0 to 2,340 empties the slot, and a position outside the size goes back to 0.
    // With a size of 2,048, position 2,048 is kept as fully drained, while 3,000 becomes 0.
    slot.size = size >= 0 && uint32_t(size) <= kWholeSectorSize ? size : 0;
    slot.pos = pos >= 0 && pos <= slot.size ? pos : 0;
    // Both indexes name the restored slot, so the next sector read goes into slot 1.
    r.ring_read = r.ring_write = 0;
    r.pending_dataready_slot = 0;
    r.pending_present_due = 0;

    in.bytes(r.last_sector_buffer, kWholeSectorSize);
    r.last_sector_lba = in.i32();
    r.last_sector_size = in.u32();
    // The reserved bytes still have to be consumed, or each later field would be read 16 bytes too
    // early.
    for (size_t i = 0; i < kReservedBytes; ++i)
        in.u8();
    r.last_sector_frame = in.i32();
    r.last_sector_mode = in.u8();
    r.last_sector_have_raw = in.u8();
    r.last_sector_raw_mode = in.u8();
    r.last_sector_xa_file = in.u8();
    r.last_sector_xa_channel = in.u8();
    r.last_sector_xa_submode = in.u8();
    r.last_sector_xa_coding = in.u8();
    c.seek_min = in.u8();
    c.seek_sec = in.u8();
    c.seek_sect = in.u8();
    c.setloc_lba = in.i32();
    c.setloc_seek_far = in.i32();
    // Not part of the layout. Cleared, it lets a running read count as continuing in
    // read_continues_current_stream.
    c.setloc_pending = 0;
    r.reading = in.i32();
    r.read_min = in.i32();
    r.read_sec = in.i32();
    r.read_sect = in.i32();
    c.mode_reg = in.u8();
    r.read_cmd = in.u8();
    r.read_delay = in.i32();
    c.filter_file = in.u8();
    c.filter_channel = in.u8();
    c.cd_muted = in.u8();
    a.cdda_playing = in.i32();
    a.cdda_track = in.i32();
    a.cdda_lba = in.i32();
    a.cdda_delay = in.i32();
    a.cdda_data_end_pending = in.i32();
    a.cdda_sectors_played = in.u64();
    a.xa_hist_l[0] = in.i32();
    a.xa_hist_l[1] = in.i32();
    a.xa_hist_r[0] = in.i32();
    a.xa_hist_r[1] = in.i32();
    a.xa_stream_file = in.u8();
    a.xa_stream_channel = in.u8();
    a.xa_stream_coding = in.u8();
    a.xa_stream_active = in.i32();
    g_disc_speed_divisor = in.i32();
    g_game_divisor = in.i32();
    g_instant_max_per_frame = in.i32();
    c.pending.cmd = in.u8();
    c.pending.active = in.i32();
    const int32_t pending_delay = in.i32();
    c.pending.phase = in.i32();
    c.queued_cmd.cmd = in.u8();
    in.bytes(c.queued_cmd.params, kFifoSize);
    c.queued_cmd.count = in.i32();
    c.queued_cmd.active = in.i32();
    r.pending_dataready = in.u8();
    r.pending_dataready_stat = in.u8();

    // Delays become absolute times again here, so the guest cycle count must already be the one
    // the machine goes on from.
    const uint64_t now = cd_now();
    c.irq_present_due = present_delay > 0 ? now + uint64_t(present_delay) : 0;
    // An active command with no delay left becomes due now, and a negative delay is treated the
    // same way. A delay of 500 restored at cycle 10,000 is due at 10,500.
    c.pending.due = c.pending.active != 0 ? now + uint64_t(std::max(pending_delay, 0)) : 0;
}

int cdrom_snapshot_read(const uint8_t* buffer, size_t length)
{
    if (!cdrom_snapshot_check(buffer, length))
        return 0;
    cdrom_snapshot_apply(buffer, length);
    return 1;
}
