// Debug commands that list what devices and device registers did, in the ring-dump form: the MDEC's
// event log, one frame's GP0 packets, the server's GP1 and I/O register traces, the memory-card
// trace that is no longer kept, and the GTE's debug rings.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/diag/debug_server_internal.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gte/gte_diag.h"
#include "runtime/mdec/mdec.h"

namespace {

// Serves device history as JSON, with a count clamped and a reply budget derived from it or from
// the records found. MDEC events and GP0 packets are first copied into a local vector and then
// formatted. The GP1 and I/O register traces share reg_dump, which walks a ring in place and lets
// a callback choose the members of a record. The GTE commands share gte_dump, where the ring's
// owner formats the entries and the text is inserted as it stands. The card trace command sends a
// fixed empty list.
inline constexpr int kMdecCountDefault = 256;
inline constexpr int kGp0CountDefault = 8192;
inline constexpr int kGp0CountMax = 65536;
inline constexpr int kGp1CountDefault = 4096;
inline constexpr int kMmioCountDefault = 65536;
inline constexpr int kCardCountDefault = 200;
inline constexpr int kCardCountMax = 65536;
inline constexpr int kGteCountDefault = 64;
inline constexpr int kGteLatchMax = 256;
inline constexpr int kGteRingMax = 512;
inline constexpr int kGteFramesDefault = 120;
inline constexpr int kGteFramesMax = 512;
// GP0 records with this opcode carry two further members, csp and bld, in handle_gpu_frame_dump.
inline constexpr uint8_t kOpLinkStart = 0x80;
inline constexpr int kBldWords = 6;
// The largest int, so the default upper bound of gp1_dump lets through frames up to 2147483647.
inline constexpr int kFrameHiDefault = 2147483647;
// Reply budgets per record.
inline constexpr size_t kMdecBytes = 384;
inline constexpr size_t kMdecMargin = 128;
inline constexpr size_t kGp0Bytes = 400;
// Room past the packet limit that the word list of a packet already begun may still use.
inline constexpr size_t kGp0WordSlack = 224;
inline constexpr size_t kRegBytes = 512;
inline constexpr size_t kGteLatchBytes = 720;
inline constexpr size_t kGteFrameBytes = 96;
inline constexpr size_t kGteIntplBytes = 420;
inline constexpr size_t kGteHead = 256;

// Kinds count from 1: 1 is reset, 11 is read_underflow, and 0 or anything above 11 gives unknown.
// The order of the names has to follow the numbering of the event kinds.
const char* mdec_kind_name(uint32_t kind)
{
    static const char* const kNames[] = {"reset",         "ctrl_write",  "cmd_begin",     "cmd_done",
                                         "decode_done",   "dma_in_start", "dma_in_end",   "dma_out_start",
                                         "dma_out_end",   "output_drained", "read_underflow"};
    return kind >= 1 && kind <= std::size(kNames) ? kNames[kind - 1] : "unknown";
}

void handle_mdec_trace(int id, const char* request)
{
    const uint64_t total = mdec_debug_get_event_total();
    const uint64_t oldest = dbg_ring_oldest(total, kMdecTraceSize);
    // By default the window is the last 256 events, for example 744 to 1000 for a total of 1000,
    // with the upper end excluded. The request can move either end.
    uint64_t seq_lo = total > kMdecCountDefault ? total - kMdecCountDefault : 0, seq_hi = total;
    json_get_u64(request, "seq_lo", &seq_lo);
    json_get_u64(request, "seq_hi", &seq_hi);
    if (seq_hi > total)
        seq_hi = total;
    // Events older than this have been overwritten, so a start further back is moved up to the
    // oldest one held.
    if (seq_lo < oldest)
        seq_lo = oldest;
    const int count = std::clamp(json_get_int(request, "count", kMdecCountDefault), 1, int(kMdecTraceSize));
    std::vector<MdecTraceEvent> events(static_cast<size_t>(count));
    // The count trims the newer end: seq_lo 800, seq_hi 1000 and count 50 copy 800 to 849. A start
    // at or past the end makes the range empty, and the copy is then skipped.
    const uint64_t hi = seq_lo < seq_hi ? std::min<uint64_t>(seq_hi, seq_lo + uint64_t(count)) : seq_lo;
    const uint32_t copied = seq_lo < hi ? mdec_debug_copy_events(seq_lo, hi, events.data(), uint32_t(count)) : 0;
    DbgReply r(id);
    // The bounds shown are those after clamping but before count trims them. A client that wants
    // the rest continues from the last listed seq plus one.
    r.unum("total", total).unum("oldest", oldest).unum("seq_lo", seq_lo).unum("seq_hi", seq_hi).begin_list("entries");
    // The test guards the unsigned subtraction, which would wrap to a huge limit when nothing was
    // copied. For two events the limit is 640, and the loop stops once the reply reaches 1024
    // bytes.
    const size_t limit = copied * kMdecBytes > kMdecMargin ? copied * kMdecBytes - kMdecMargin : 0;
    for (uint32_t i = 0; i < copied && r.size() < limit + kMdecBytes; ++i) {
        const MdecTraceEvent& e = events[i];
        r.begin_object()
            .unum("seq", e.seq)
            .unum("frame", e.frame)
            .str("kind", mdec_kind_name(e.kind))
            .unum("value", e.value)
            .unum("command", e.command)
            .unum("input_count", e.input_count)
            .unum("expected_halfwords", e.expected_halfwords)
            .unum("output_size", e.output_size)
            .unum("output_pos", e.output_pos)
            .unum("macroblocks", e.macroblocks)
            .unum("blocks", e.blocks)
            .unum("stop_reason", e.stop_reason)
            .unum("underruns", e.underruns)
            .end();
    }
    r.end().unum("emitted", copied);
}

void handle_gpu_frame_dump(int id, const char* request)
{
    // The default of -1 makes an absent frame fail the same test as a negative one.
    const int frame = json_get_int(request, "frame", -1);
    if (frame < 0)
        return dbg_reply_error(id, "missing frame");
    const int count = std::clamp(json_get_int(request, "count", kGp0CountDefault), 1, kGp0CountMax);
    std::vector<GP0RingRecord> records(static_cast<size_t>(count));
    const int n = gpu_gp0_ring_dump_frame(uint32_t(frame), records.data(), count);
    const int max_words = gpu_gp0_ring_max_words();
    const size_t limit = size_t(n) * kGp0Bytes;
    DbgReply r(id);
    r.num("frame", frame).num("count", n).num("max_words", max_words).begin_list("entries");
    for (int i = 0; i < n && r.size() <= limit; ++i) {
        const GP0RingRecord& e = records[size_t(i)];
        r.begin_object()
            .unum("seq", e.seq)
            .fmt("op", "0x%02X", unsigned(e.opcode))
            .unum("n", e.word_count)
            .hex("src", e.source)
            .unum("ot", e.ot_rank)
            .hex("pc", e.store_pc)
            .hex("func", e.func)
            .hex("ra", e.ra)
            .begin_list("w");
        // The n member gives the packet's full word count, while the ring stores at most max_words
        // of them. A packet longer than that shows an n larger than its list of words.
        const int words = std::min<int>(e.word_count, max_words);
        // The size is tested for each word as well, so a long packet begun just below the limit is
        // cut short and does not overrun the reply by its whole length.
        for (int k = 0; k < words && r.size() < limit + kGp0WordSlack; ++k)
            r.item_hex(e.words[k]);
        r.end();
        if (e.opcode == kOpLinkStart) {
            r.hex("csp", e.sp).begin_list("bld");
            // The first zero ends the list. At most six return addresses are shown, fewer if the
            // record has fewer slots.
            for (int k = 0; k < kBldWords && k < GP0_RING_RETURN_SLOTS && e.returns[k] != 0; ++k)
                r.item_hex(e.returns[k]);
            r.end();
        }
        r.end();
    }
}

// A register trace: records in the ring-dump form over a ring with a head.
struct RegDump {
    // Borrowed, not owned. Its storage must be non-null and hold DbgMmioRecord entries, because
    // reg_dump casts it without a check; the callers test for null first.
    const DbgRing* ring;
    bool newest;
    int count;
    int frame_lo, frame_hi;  // a negative bound is off
    bool has_addr;
    // Compared only when has_addr is set, so address 0 can be filtered for too.
    uint32_t addr;
};

// The object's opening, its seq member and its end are written here, so emit must only append
// members and leave the object open. This lets the GP1 and I/O traces differ in their members yet
// share filters and limits.
template <typename Emit>
void reg_dump(int id, const RegDump& d, Emit emit)
{
    const DbgRing& ring = *d.ring;
    const auto* records = static_cast<const DbgMmioRecord*>(ring.storage);
    // The ring's count keeps growing after it is full, so the records held are the smaller of the
    // two: a count of 100 in a ring of 64 leaves 64.
    const uint64_t available = std::min(ring.count, ring.capacity);
    const size_t limit = size_t(d.count) * kRegBytes;
    DbgReply r(id);
    r.unum("total", ring.count).unum("available", available).begin_list("entries");
    const auto at = [&](uint64_t i) -> const DbgMmioRecord& { return records[dbg_ring_slot(ring, i, d.newest)]; };
    // A record must pass all the active filters. Both frame bounds are inclusive, and the sign is
    // tested before the cast so that a negative bound is not taken for a huge frame number.
    const auto pass = [&](const DbgMmioRecord& e) {
        return (!d.has_addr || e.addr == d.addr) && (d.frame_lo < 0 || e.frame >= uint32_t(d.frame_lo)) &&
               (d.frame_hi < 0 || e.frame <= uint32_t(d.frame_hi));
    };
    const uint64_t emitted = dbg_walk_filter(r, available, uint64_t(d.count), limit, false, at, pass,
                                             [&](DbgReply& out, const DbgMmioRecord& e) {
                                                 out.begin_object().unum("seq", e.seq);
                                                 emit(out, e);
                                                 out.end();
                                             });
    r.end().unum("emitted", emitted);
}

void handle_gp1_dump(int id, const char* request)
{
    if (g_dbg.gp1.storage == nullptr)
        return dbg_reply_error(id, "gp1 trace not initialized");
    // Both frame bounds are active by default here, from 0 to the largest int. No address filter
    // is offered, and the records are printed without an address.
    RegDump d{&g_dbg.gp1,
              json_get_int(request, "newest", 0) != 0,
              std::clamp(json_get_int(request, "count", kGp1CountDefault), 1, int(kDbgGp1TraceCap)),
              json_get_int(request, "frame_lo", 0),
              json_get_int(request, "frame_hi", kFrameHiDefault),
              false,
              0};
    reg_dump(id, d, [](DbgReply& r, const DbgMmioRecord& e) {
        r.hex("val", e.value)
            .hex("func", e.func)
            .hex("pc", e.pc)
            .hex("cpu_pc", e.cpu_pc)
            .hex("ra", e.ra)
            .hex("sp", e.sp)
            .hex("a0", e.a0)
            .hex("a1", e.a1)
            .hex("sr", e.sr)
            .hex("epc", e.epc)
            .unum("frame", e.frame);
    });
}

// Shared by mmio_dump and rtrace_dump, which differ only in the ring and in the error text sent
// when it has no storage.
void io_trace_dump(int id, const char* request, const DbgRing& ring, const char* missing)
{
    if (ring.storage == nullptr)
        return dbg_reply_error(id, missing);
    RegDump d{&ring,
              json_get_int(request, "newest", 0) != 0,
              std::clamp(json_get_int(request, "count", kMmioCountDefault), 1, int(kDbgMmioTraceCap)),
              json_get_int(request, "frame_lo", -1),
              json_get_int(request, "frame_hi", -1),
              false,
              0};
    // Set after the initializer because the parser writes straight into d.addr. The match is on
    // the exact 32-bit value with no masking, so the address must be given in the form in which it
    // was recorded.
    d.has_addr = json_get_hex(request, "addr", &d.addr);
    reg_dump(id, d, [](DbgReply& r, const DbgMmioRecord& e) {
        r.hex("addr", e.addr)
            .hex("val", e.value)
            .hex("func", e.func)
            .hex("pc", e.pc)
            .hex("cpu_pc", e.cpu_pc)
            .hex("ra", e.ra)
            .hex("sp", e.sp)
            .hex("a0", e.a0)
            .hex("a1", e.a1)
            .hex("a2", e.a2)
            .hex("a3", e.a3)
            .hex("sr", e.sr)
            .hex("epc", e.epc)
            .hex("i_stat", e.i_stat)
            .hex("i_mask", e.i_mask)
            .unum("frame", e.frame)
            .unum("w", e.width);
    });
}

void handle_mmio_dump(int id, const char* request) { io_trace_dump(id, request, g_dbg.mmio, "mmio trace not initialized"); }

void handle_rtrace_dump(int id, const char* request) { io_trace_dump(id, request, g_dbg.mmio_r, "rtrace not initialized"); }

// Request members are still read so that the reply can echo them: a count of 70000 comes back as
// 65536, and filtered tells whether either address bound was given. The bounds themselves have no
// effect.
void handle_card_trace_dump(int id, const char* request)
{
    int count = json_get_int(request, "count", kCardCountDefault);
    if (count > kCardCountMax)
        count = kCardCountMax;
    char text[32];
    const bool filtered = json_get_str(request, "addr_lo", text, sizeof text) != nullptr ||
                          json_get_str(request, "addr_hi", text, sizeof text) != nullptr;
    // The trace is no longer kept: the reply ends with an empty line after the object.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id, count,
                          filtered ? 1 : 0);
}

// The GTE's rings: the owner writes the entries' text and returns how many it wrote; the text goes
// into the reply inside brackets.
struct GteDump {
    std::string text;
    int emitted;
};

// The two numbers pass through an ellipsis, so the compiler checks neither their count nor their
// type; a dump function has to read them as int. Those that need only one are handed 0 as the
// second.
GteDump gte_dump(size_t size, int (*dump)(char*, size_t, ...), int a, int b)
{
    // Zero-filled, so a dump that writes nothing leaves an empty string and the result is an empty
    // list. The text is taken up to the first zero byte.
    std::vector<char> buf(size, '\0');
    const int emitted = dump(buf.data(), size, a, b);
    std::string list = "[";
    list += buf.data();
    list += ']';
    return {list, emitted};
}

void handle_gte_latch_dump(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kGteCountDefault), 1, kGteLatchMax);
    // The buffer grows with the count: the default of 64 entries gives 64 * 720 + 256 = 46336
    // bytes.
    const GteDump d = gte_dump(size_t(count) * kGteLatchBytes + kGteHead, gte_latch_dump_json, count, 0);
    DbgReply(id).unum("latch_total", gte_latch_total()).num("emitted", d.emitted).raw("entries", d.text.c_str());
}

void handle_gte_frame_stats(int id, const char* request)
{
    const int frames = std::clamp(json_get_int(request, "frames", kGteFramesDefault), 1, kGteFramesMax);
    const GteDump d = gte_dump(size_t(frames) * kGteFrameBytes + kGteHead, gte_fstat_dump_json, frames, 0);
    DbgReply(id).num("emitted", d.emitted).raw("frames", d.text.c_str());
}

void handle_gte_intpl_dump(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kGteCountDefault), 1, kGteRingMax);
    // A negative offset becomes 0. No upper bound is applied here, and the value used is echoed in
    // the reply.
    const int offset = std::max(0, json_get_int(request, "offset", 0));
    const GteDump d = gte_dump(size_t(count) * kGteIntplBytes + kGteHead, gte_intpl_ring_dump_json, count, offset);
    DbgReply(id)
        .unum("total", gte_intpl_ring_total())
        .num("emitted", d.emitted)
        .num("offset", offset)
        .raw("entries", d.text.c_str());
}

void handle_gte_ring_dump(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kGteCountDefault), 1, kGteRingMax);
    // Unlike in the register traces, newest is on by default. It is reduced to 0 or 1 before it is
    // passed on.
    const int newest = json_get_int(request, "newest", 1) != 0 ? 1 : 0;
    const GteDump d = gte_dump(size_t(count) * kGteLatchBytes + kGteHead, gte_rtp_ring_dump_json, count, newest);
    DbgReply(id).unum("total", gte_rtp_ring_total()).num("emitted", d.emitted).raw("entries", d.text.c_str());
}

}  // namespace

// The null pair ends the table, so new commands belong above it.
const DbgCommand kDbgDeviceTraceCommands[] = {
    {"card_trace_dump", handle_card_trace_dump},
    {"mmio_dump", handle_mmio_dump},
    {"rtrace_dump", handle_rtrace_dump},
    {"gp1_dump", handle_gp1_dump},
    {"mdec_trace", handle_mdec_trace},
    {"gpu_frame_dump", handle_gpu_frame_dump},
    {"gte_ring_dump", handle_gte_ring_dump},
    {"gte_intpl_dump", handle_gte_intpl_dump},
    {"gte_frame_stats", handle_gte_frame_stats},
    {"gte_latch_dump", handle_gte_latch_dump},
    {nullptr, nullptr},
};
