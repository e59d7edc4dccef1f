// The drive's part of the device extras section: what section 11 leaves out and a restore needs to
// go on exactly as the saved drive would: every sector slot with the ring's positions, the deferred
// DataReady's slot and due time, the accelerated read's count, a pending Setloc, the CD audio volume
// matrices and the warm route's progress. Little-endian, field by field.
#include <algorithm>

#include "platform/byte_io.h"
#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/cdrom/cdrom_state.h"

namespace {

constexpr size_t kRingHeadBytes = 8;                  // read and write slot
constexpr size_t kSlotBytes = 8 + kWholeSectorSize;  // size, pos, data
constexpr size_t kRingBytes = kRingHeadBytes + kRingSlots * kSlotBytes;
// Behind the ring: the deferred DataReady's slot, its due flag and delay, the accelerated count, the
// pending Setloc, both volume matrices, then the warm route's armed, active, armed LBA, active
// route, last LBA and next entry.
constexpr size_t kOffPresentDelay = kRingBytes + 5;
constexpr size_t kOffNextEntry = kRingBytes + 17 + 2 * kVolCount + 20;
constexpr size_t kExtraBytes = kOffNextEntry + 4;

struct Put {
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void i32(int32_t v)
    {
        platform::le_put_u32(p, uint32_t(v));
        p += 4;
    }
    void bytes(const uint8_t* data, size_t n)
    {
        std::copy(data, data + n, p);
        p += n;
    }
};

bool index_ok(int32_t v) { return v >= 0 && v < kRingSlots; }
int32_t at(const uint8_t* b, size_t offset) { return int32_t(platform::le_get_u32(b + offset)); }

}  // namespace

uint32_t cdrom_snapshot_extra_bytes() { return uint32_t(kExtraBytes); }

void cdrom_snapshot_extra_write(uint8_t* buffer)
{
    if (buffer == nullptr)
        return;
    const CdromReadState& r = g_cd_read;
    const CdromWarmRoutes& w = g_cd_warm;
    Put out{buffer};
    out.i32(r.ring_read);
    out.i32(r.ring_write);
    for (const CdromSlot& s : r.ring) {
        out.i32(s.size);
        out.i32(s.pos);
        out.bytes(s.data, kWholeSectorSize);
    }
    out.i32(r.pending_dataready_slot);
    // A due time already reached but not yet served is kept as due now.
    const uint64_t now = cd_now();
    out.u8(r.pending_present_due != 0 ? 1 : 0);
    out.i32(r.pending_present_due > now ? int32_t(std::min<uint64_t>(r.pending_present_due - now, kCdMaxCyclesToIrq)) : 0);
    out.i32(r.accel_block_accum);
    out.i32(g_cd.setloc_pending);
    out.bytes(cd_pending_vol, kVolCount);
    out.bytes(cd_decode_vol, kVolCount);
    for (int32_t v : {w.armed, w.active, w.armed_lba, w.active_index, w.last_lba, w.next})
        out.i32(v);
}

int cdrom_snapshot_extra_check(const uint8_t* buffer, size_t length)
{
    if (buffer == nullptr || length != kExtraBytes || !index_ok(at(buffer, 0)) || !index_ok(at(buffer, 4)))
        return 0;
    for (int i = 0; i < kRingSlots; ++i) {
        const int32_t size = at(buffer, kRingHeadBytes + i * kSlotBytes);
        const int32_t pos = at(buffer, kRingHeadBytes + i * kSlotBytes + 4);
        if (size < 0 || uint32_t(size) > kWholeSectorSize || pos < 0 || pos > size)
            return 0;
    }
    // The active route is used only when it names one of the table's; the next entry indexes it.
    const int32_t next = at(buffer, kOffNextEntry);
    return index_ok(at(buffer, kRingBytes)) && at(buffer, kOffPresentDelay) >= 0 && next >= 0 &&
           next <= kWarmRouteEntries;
}

void cdrom_snapshot_extra_apply(const uint8_t* buffer, size_t length)
{
    CdromReadState& r = g_cd_read;
    CdromWarmRoutes& w = g_cd_warm;
    platform::ByteReader in(buffer, length);
    r.ring_read = in.i32();
    r.ring_write = in.i32();
    for (CdromSlot& s : r.ring) {
        s.size = in.i32();
        s.pos = in.i32();
        in.bytes(s.data, kWholeSectorSize);
    }
    r.pending_dataready_slot = in.i32();
    const bool due = in.u8() != 0;
    const int32_t delay = in.i32();
    r.pending_present_due = due ? cd_now() + uint64_t(delay) : 0;
    r.accel_block_accum = in.i32();
    g_cd.setloc_pending = in.i32();
    in.bytes(cd_pending_vol, kVolCount);
    in.bytes(cd_decode_vol, kVolCount);
    for (int32_t* v : {&w.armed, &w.active, &w.armed_lba, &w.active_index, &w.last_lba, &w.next})
        *v = in.i32();
}
