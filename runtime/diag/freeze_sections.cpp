// The device sections of a freeze dump: the DMA controller's state and trace, the decoder's state
// and event log, and the device-event trace. Each reads its device's own diagnostics and copies into static space, so a dump on the
// fatal path allocates nothing.
#include <iterator>

#include "runtime/core/device_trace.h"
#include "runtime/diag/freeze_internal.h"
#include "runtime/dma/dma_diag.h"
#include "runtime/mdec/mdec.h"

namespace {

// Upper bounds on the entries one dump lists. When a trace holds more, the DMA and decoder
// sections keep the newest ones.
inline constexpr uint32_t kDmaTraceCap = 2048;
inline constexpr uint32_t kIrqTraceCap = 2048;
inline constexpr uint32_t kMdecTraceCap = 1024;

// A kind outside the three known ones still yields a printable word, so a damaged record cannot
// break the JSON string it is written into.
const char* dma_kind_name(char kind)
{
    switch (kind) {
    case kDmaTraceStart: return "start";
    case kDmaTraceDicrWrite: return "write";
    case kDmaTraceComplete: return "complete";
    default: return "unknown";
    }
}

// Kinds count from 1, so the table is indexed by kind - 1: 1 gives "reset" and 11 gives
// "read_underflow", while 0 and 12 give "unknown". The order of the names must follow the
// numbering of the kinds; a new kind goes at the matching place.
const char* mdec_kind_name(uint32_t kind)
{
    static const char* const kNames[] = {"reset",         "ctrl_write",  "cmd_begin",     "cmd_done",
                                         "decode_done",   "dma_in_start", "dma_in_end",   "dma_out_start",
                                         "dma_out_end",   "output_drained", "read_underflow"};
    return kind >= 1 && kind <= std::size(kNames) ? kNames[kind - 1] : "unknown";
}

}  // namespace

// Copies the decoder's state into a local first and formats from that copy, so the text is built
// without going back to the decoder for each field.
void debug_server_freeze_dump_mdec_state_json(SafeText& t)
{
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    t.str("{\"command\":").qword32(s.command).str(",\"expected_halfwords\":").u64(s.expected_halfwords);
    t.str(",\"input_count\":").u64(s.input_count).str(",\"output_size\":").u64(s.output_size);
    t.str(",\"output_pos\":").u64(s.output_pos).str(",\"output_depth\":").u64(s.output_depth);
    t.str(",\"output_signed\":").u64(s.output_signed).str(",\"output_bit15\":").u64(s.output_bit15);
    t.str(",\"busy\":").u64(s.busy).str(",\"input_full\":").u64(s.input_full);
    t.str(",\"enable_dma_in\":").u64(s.enable_dma_in).str(",\"enable_dma_out\":").u64(s.enable_dma_out);
    t.str(",\"last_status\":").qword32(s.last_status).str(",\"decode_macroblocks\":").u64(s.decode_macroblocks);
    t.str(",\"decode_blocks\":").u64(s.decode_blocks).str(",\"decode_stop_reason\":").u64(s.decode_stop_reason);
    t.str(",\"decode_input_pos\":").u64(s.decode_input_pos).str(",\"decode_input_end\":").u64(s.decode_input_end);
    t.str(",\"dma_in_words\":").u64(s.dma_in_words).str(",\"dma_out_words\":").u64(s.dma_out_words);
    t.str(",\"dma_read_underflows\":").u64(s.dma_read_underflows).ch('}');
}

void debug_server_freeze_dump_mdec_trace_json(SafeText& t)
{
    // Static, so the copy needs neither the heap nor a large stack frame. The price is that two
    // calls must not overlap; freeze_dump_write keeps to that by dropping a dump while another is
    // being written.
    static MdecTraceEvent s_events[kMdecTraceCap];
    const uint64_t total = mdec_debug_get_event_total();
    // Sequence numbers run from 0 to total - 1, and the ring still holds those from oldest on. If
    // the ring held 4096 events and total were 5000, oldest would be 904, want would be cut from
    // 4096 to 1024, and the copy would cover 3976 up to but not including 5000. With total 300 it
    // would cover 0 to 299.
    const uint64_t oldest = total > kMdecTraceSize ? total - kMdecTraceSize : 0;
    const uint64_t want = total - oldest < kMdecTraceCap ? total - oldest : kMdecTraceCap;
    // The loop and "emitted" use the count the copy returns, not want, so only entries it reports
    // as filled are printed. All of them derive from the one total read above, even if the decoder
    // logs more meanwhile.
    const uint32_t n = mdec_debug_copy_events(total - want, total, s_events, kMdecTraceCap);
    t.str("{\"total\":").u64(total).str(",\"oldest\":").u64(oldest).str(",\"entries\":[");
    for (uint32_t i = 0; i < n; ++i) {
        const MdecTraceEvent& e = s_events[i];
        t.str(i == 0 ? "{\"seq\":" : ",{\"seq\":").u64(e.seq).str(",\"frame\":").u64(e.frame);
        t.str(",\"kind\":\"").str(mdec_kind_name(e.kind)).str("\",\"value\":").qword32(e.value);
        t.str(",\"command\":").qword32(e.command).str(",\"input_count\":").u64(e.input_count);
        t.str(",\"expected_halfwords\":").u64(e.expected_halfwords).str(",\"output_size\":").u64(e.output_size);
        t.str(",\"output_pos\":").u64(e.output_pos).str(",\"macroblocks\":").u64(e.macroblocks);
        t.str(",\"blocks\":").u64(e.blocks).str(",\"stop_reason\":").u64(e.stop_reason);
        t.str(",\"underruns\":").u64(e.underruns).ch('}');
    }
    t.str("],\"emitted\":").u64(n).ch('}');
}

// Each channel's object carries its own number in "ch". The comma is written in front of every
// object but the first, so the list needs no special case at its end.
void debug_server_freeze_dump_dma_state_json(SafeText& t)
{
    DmaDebugState s{};
    dma_debug_get_state(&s);
    t.str("{\"dpcr\":").qword32(s.dpcr).str(",\"dicr\":").qword32(s.dicr).str(",\"channels\":[");
    for (uint32_t ch = 0; ch < kDmaChannelCount; ++ch) {
        const DmaChannelDebug& c = s.channels[ch];
        t.str(ch == 0 ? "{\"ch\":" : ",{\"ch\":").u64(ch).str(",\"madr\":").qword32(c.madr).str(",\"bcr\":").qword32(c.bcr);
        t.str(",\"chcr\":").qword32(c.chcr).str(",\"active\":").u64(c.active).str(",\"remaining_words\":");
        t.u64(c.remaining_words).str(",\"cycles_accum\":").u64(c.cycles_accum).ch('}');
    }
    t.str("]}");
}

void debug_server_freeze_dump_dma_trace_json(SafeText& t)
{
    // This trace is not copied: ring gets a sequence count and a pointer to the records, which are
    // then read in place. That is why each record is checked against its expected number in the
    // loop.
    DmaTraceRing ring{};
    dma_debug_get_trace(&ring);
    const uint64_t oldest = ring.seq > kDmaTraceSize ? ring.seq - kDmaTraceSize : 0;
    // Same reckoning as in the decoder trace: what the ring can still hold, cut to the newest
    // 2048.
    const uint64_t want = ring.seq - oldest < kDmaTraceCap ? ring.seq - oldest : kDmaTraceCap;
    t.str("{\"total\":").u64(ring.seq).str(",\"oldest\":").u64(oldest).str(",\"entries\":[");
    uint32_t emitted = 0;
    // A null record pointer ends the loop before the first read and leaves "entries" empty with
    // "emitted" 0.
    for (uint64_t seq = ring.seq - want; seq < ring.seq && ring.records != nullptr; ++seq) {
        const DmaTraceRecord& r = ring.records[seq % kDmaTraceSize];
        // A slot is reused every kDmaTraceSize records. One whose number differs from the expected
        // one holds some other record, for example a newer one written since the count was taken,
        // and is left out.
        if (r.seq != seq)
            continue;
        // The comma depends on the number of records written, not on the loop position: the first
        // slots may be skipped, and the list must not begin with a comma.
        t.str(emitted++ == 0 ? "{\"seq\":" : ",{\"seq\":").u64(r.seq).str(",\"frame\":").u64(uint32_t(r.frame));
        t.str(",\"kind\":\"").str(dma_kind_name(r.kind)).str("\",\"ch\":").u64(uint32_t(r.channel));
        t.str(",\"words\":").u64(r.words).str(",\"addr\":").qword32(r.address).str(",\"val\":").qword32(r.value);
        t.str(",\"mask\":").qword32(r.mask).str(",\"madr\":").qword32(r.madr).str(",\"bcr\":").qword32(r.bcr);
        t.str(",\"chcr\":").qword32(r.chcr).str(",\"dpcr\":").qword32(r.dpcr).str(",\"dicr_before\":").qword32(r.dicr_before);
        t.str(",\"dicr_after\":").qword32(r.dicr_after).str(",\"i_stat_before\":").qword32(r.i_stat_before);
        t.str(",\"i_stat_after\":").qword32(r.i_stat_after).str(",\"func\":").qword32(r.func);
        t.str(",\"pc\":").qword32(r.store_pc).ch('}');
    }
    // "emitted" can be smaller than the span asked for, because skipped slots are not counted. A
    // reader can tell from it that entries are absent.
    t.str("],\"emitted\":").u64(emitted).ch('}');
}

// Works on a static copy like the decoder trace, so calls must not overlap here either. The source
// is printed both as a number and as a name, which keeps an entry readable when only one of them
// is known.
void debug_server_freeze_dump_irq_trace_json(SafeText& t)
{
    static DeviceTraceRecord s_records[kIrqTraceCap];
    const uint32_t n = device_trace_get(s_records, kIrqTraceCap);
    // The total is read after the records were copied, so it may already count events that are not
    // in the list below.
    t.str("{\"total\":").u64(device_trace_total()).str(",\"armed\":").i64(device_trace_is_armed()).str(",\"entries\":[");
    for (uint32_t i = 0; i < n; ++i) {
        const DeviceTraceRecord& r = s_records[i];
        t.str(i == 0 ? "{\"seq\":" : ",{\"seq\":").u64(r.seq).str(",\"cycle\":").u64(r.cycle).str(",\"frame\":").u64(r.frame);
        t.str(",\"srcn\":").u64(r.source).str(",\"src\":\"").str(device_source_str(r.source)).str("\",\"detail\":");
        t.u64(r.detail).ch('}');
    }
    t.str("],\"emitted\":").u64(n).ch('}');
}
