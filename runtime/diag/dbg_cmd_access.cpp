// Debug commands that read what the frame recorder keeps about recent frames: the access records of
// one recorded frame, the ring of frame fingerprints, and the frame-history ring's small RAM
// snapshots, whose four base addresses one of them sets.
#include <algorithm>

#include "runtime/diag/debug_server_internal.h"

namespace {

inline constexpr int kListDefault = 1500;
inline constexpr int kListMax = 4000;
inline constexpr int kFpDefault = 1024;
inline constexpr int kSnapshotBytes = 128;
// Must stay the position of "mmior" in the names of access_kind_name.
inline constexpr uint32_t kAccessMmioRead = 3;

const char* access_kind_name(uint32_t kind)
{
    // The position is the recorded kind, so the order is part of the record format. A kind past
    // the end prints as "?".
    static const char* const kNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < std::size(kNames) ? kNames[kind] : "?";
}

// Lists only the MMIO reads of the recorded frame. The offset counts matching records, while "i"
// is the index among all records, and total covers every kind.
void handle_record_reads_dump(int id, const char* request)
{
    const int offset = std::max(0, json_get_int(request, "offset", 0));
    const int count = std::clamp(json_get_int(request, "count", kListDefault), 1, kListMax);
    uint32_t total = 0;
    const RamAccessRecord* buf = debug_server_ram_reads(&total, nullptr);
    DbgReply r(id);
    r.num("frame", debug_server_record_frame_target()).unum("total", total).num("offset", offset).begin_list("entries");
    int skipped = 0, shown = 0;
    for (uint32_t i = 0; i < total && shown < count; ++i) {
        if (buf[i].kind != kAccessMmioRead)
            continue;
        // Passes over exactly offset matches: with offset 2 and MMIO reads at indexes 4, 9 and 12,
        // the list starts at 12.
        if (skipped++ < offset)
            continue;
        r.begin_object().num("i", i).hex("addr", buf[i].offset).hex("val", buf[i].value).hex("pc", buf[i].pc).end();
        ++shown;
    }
    // Finished by hand so that the reply goes out before the blank line, not at the end of the
    // scope after it.
    r.finish();
    debug_server_send_line("");
}

// Lists records of every kind, or of one when kind is 0 or more. Here the offset is an index into
// the whole buffer, applied before the filter, so a client pages on by asking for the last "i"
// plus 1.
void handle_record_frame_dump(int id, const char* request)
{
    const int offset = std::max(0, json_get_int(request, "offset", 0));
    const int count = std::clamp(json_get_int(request, "count", kListDefault), 1, kListMax);
    const int kind = json_get_int(request, "kind", -1);
    uint32_t total = 0;
    uint64_t overflow = 0;
    const RamAccessRecord* buf = debug_server_ram_reads(&total, &overflow);
    DbgReply r(id);
    r.num("frame", debug_server_record_frame_target())
        .unum("total", total)
        .unum("overflow", uint32_t(overflow))
        .num("offset", offset)
        .begin_list("entries");
    int shown = 0;
    for (uint32_t i = uint32_t(offset); i < total && shown < count; ++i) {
        const RamAccessRecord& e = buf[i];
        if (kind >= 0 && e.kind != uint32_t(kind))
            continue;
        r.begin_object()
            .num("i", i)
            .str("kind", access_kind_name(e.kind))
            .hex("addr", e.offset)
            .hex("val", e.value)
            .hex("pc", e.pc)
            .hex("ra", e.ra)
            .unum("cyc", e.cycle)
            .end();
        ++shown;
    }
    r.finish();
    debug_server_send_line("");
}

// Walks the fingerprint ring from oldest to newest and stops after count matches, so a small count
// returns the oldest frames, not the latest.
void handle_frame_fingerprint(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kFpDefault), 1, int(kDbgFingerprints));
    const int frame_lo = json_get_int(request, "frame_lo", -1);
    const int frame_hi = json_get_int(request, "frame_hi", -1);
    const uint64_t total = g_dbg_fp_total;
    const uint32_t available = uint32_t(std::min<uint64_t>(total, kDbgFingerprints));
    // Before the ring is full the oldest record is slot 0, afterwards the head.
    const uint32_t first = total < kDbgFingerprints ? 0 : g_dbg_fp_head;
    DbgReply r(id);
    r.unum("total", total).unum("available", available).begin_list("entries");
    int shown = 0;
    for (uint32_t i = 0; i < available && shown < count; ++i) {
        const DbgFingerprint& f = g_dbg_fp_ring[(first + i) % kDbgFingerprints];
        // Both bounds are inclusive, and a negative or absent one sets no limit.
        if ((frame_lo >= 0 && f.frame < uint64_t(frame_lo)) || (frame_hi >= 0 && f.frame > uint64_t(frame_hi)))
            continue;
        r.begin_object()
            .unum("frame", uint32_t(f.frame))
            .fmt("wr", "0x%016llx", static_cast<unsigned long long>(f.write_hash))
            .fmt("pc", "0x%016llx", static_cast<unsigned long long>(f.pc_hash))
            .unum("wc", f.write_count)
            .fmt("mmio", "0x%016llx", static_cast<unsigned long long>(f.io_hash))
            .unum("mc", f.io_count)
            .fmt("sp", "0x%016llx", static_cast<unsigned long long>(f.stack_hash))
            .unum("sc", f.stack_count)
            .unum("cyc", f.cycles)
            .end();
        ++shown;
    }
    r.finish();
    debug_server_send_line("");
}

// Sets what one of the snapshot slots records. Address 0 switches the slot off. Frames already
// recorded keep the addresses stored in their own record, which handle_read_frame_ram goes by.
void handle_set_snapshot(int id, const char* request)
{
    const int slot = json_get_int(request, "slot", -1);
    // A missing slot reads as -1 and is refused here as well.
    if (slot < 0 || slot >= kDbgSnapshotSlots)
        return dbg_reply_error(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    if (!json_get_hex(request, "addr", &addr))
        return dbg_reply_error(id, "missing addr");
    g_dbg.snapshot_addr[slot] = addr;
    g_dbg.snapshot_active[slot] = addr != 0 ? 1 : 0;
    DbgReply(id).num("slot", slot).hex("addr", addr);
}

// Serves bytes of a past frame from its snapshots. The whole range must lie in one snapshot, since
// pieces of neighbouring ones are not joined.
void handle_read_frame_ram(int id, const char* request)
{
    const int frame = json_get_int(request, "frame", -1);
    if (frame < 0)
        return dbg_reply_error(id, "missing frame");
    if (g_dbg.frame_history == nullptr)
        return dbg_reply_error(id, "ring buffer not allocated");
    uint32_t addr = 0;
    if (!json_get_hex(request, "addr", &addr))
        return dbg_reply_error(id, "missing addr");
    const uint64_t c = g_dbg.history_count;
    // The ring holds the frames from the oldest one kept up to, but not including, the count.
    // Without this test the modulo below would return another frame's record.
    if (uint64_t(frame) < dbg_ring_oldest(c, kDbgFrameHistory) || uint64_t(frame) >= c)
        return dbg_reply_error(id, "frame not in buffer");
    const int len = std::clamp(json_get_int(request, "len", 1), 1, kSnapshotBytes);
    const DbgFrameRecord& rec = g_dbg.frame_history[uint64_t(frame) % kDbgFrameHistory];
    for (int i = 0; i < kDbgSnapshotSlots; ++i) {
        // Held in 64 bits so that the end sums cannot wrap. With base 0x1000 and address 0x1070,
        // 16 bytes end at 0x1080 and are served, while 17 are not. Addresses are compared as
        // given, so 0x80001070 does not match base 0x1000.
        const uint64_t base = rec.snapshot_addr[i];
        if (base == 0 || base > addr || uint64_t(addr) + uint64_t(len) > base + kSnapshotBytes)
            continue;
        const uint8_t* bytes = rec.snapshot_bytes[i] + (addr - base);
        DbgReply(id)
            .num("frame", frame)
            .hex("addr", addr)
            .num("len", len)
            .hex_digits("hex", dbg_hex_bytes(bytes, size_t(len)));
        return;
    }
    dbg_reply_error(id, "address not in any snapshot region for this frame");
}

}  // namespace

// The null pair ends the table, so new commands go above it.
const DbgCommand kDbgAccessCommands[] = {
    {"frame_fingerprint", handle_frame_fingerprint},
    {"record_frame_dump", handle_record_frame_dump},
    {"record_reads_dump", handle_record_reads_dump},
    {"read_frame_ram", handle_read_frame_ram},
    {"set_snapshot", handle_set_snapshot},
    {nullptr, nullptr},
};
