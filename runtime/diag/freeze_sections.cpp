// The device sections of a freeze dump: the DMA controller's state and trace, and the device-event
// trace. Each reads its device's own diagnostics and copies into static space, so a dump on the
// fatal path allocates nothing.
#include "runtime/core/device_trace.h"
#include "runtime/diag/freeze_internal.h"
#include "runtime/dma/dma_diag.h"

namespace {

inline constexpr uint32_t kDmaTraceCap = 2048;
inline constexpr uint32_t kIrqTraceCap = 2048;

const char* dma_kind_name(char kind)
{
    switch (kind) {
    case kDmaTraceStart: return "start";
    case kDmaTraceDicrWrite: return "write";
    case kDmaTraceComplete: return "complete";
    default: return "unknown";
    }
}

}  // namespace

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
    DmaTraceRing ring{};
    dma_debug_get_trace(&ring);
    const uint64_t oldest = ring.seq > kDmaTraceSize ? ring.seq - kDmaTraceSize : 0;
    const uint64_t want = ring.seq - oldest < kDmaTraceCap ? ring.seq - oldest : kDmaTraceCap;
    t.str("{\"total\":").u64(ring.seq).str(",\"oldest\":").u64(oldest).str(",\"entries\":[");
    uint32_t emitted = 0;
    for (uint64_t seq = ring.seq - want; seq < ring.seq && ring.records != nullptr; ++seq) {
        const DmaTraceRecord& r = ring.records[seq % kDmaTraceSize];
        if (r.seq != seq)
            continue;
        t.str(emitted++ == 0 ? "{\"seq\":" : ",{\"seq\":").u64(r.seq).str(",\"frame\":").u64(uint32_t(r.frame));
        t.str(",\"kind\":\"").str(dma_kind_name(r.kind)).str("\",\"ch\":").u64(uint32_t(r.channel));
        t.str(",\"words\":").u64(r.words).str(",\"addr\":").qword32(r.address).str(",\"val\":").qword32(r.value);
        t.str(",\"mask\":").qword32(r.mask).str(",\"madr\":").qword32(r.madr).str(",\"bcr\":").qword32(r.bcr);
        t.str(",\"chcr\":").qword32(r.chcr).str(",\"dpcr\":").qword32(r.dpcr).str(",\"dicr_before\":").qword32(r.dicr_before);
        t.str(",\"dicr_after\":").qword32(r.dicr_after).str(",\"i_stat_before\":").qword32(r.i_stat_before);
        t.str(",\"i_stat_after\":").qword32(r.i_stat_after).str(",\"func\":").qword32(r.func);
        t.str(",\"pc\":").qword32(r.store_pc).ch('}');
    }
    t.str("],\"emitted\":").u64(emitted).ch('}');
}

void debug_server_freeze_dump_irq_trace_json(SafeText& t)
{
    static DeviceTraceRecord s_records[kIrqTraceCap];
    const uint32_t n = device_trace_get(s_records, kIrqTraceCap);
    t.str("{\"total\":").u64(device_trace_total()).str(",\"armed\":").i64(device_trace_is_armed()).str(",\"entries\":[");
    for (uint32_t i = 0; i < n; ++i) {
        const DeviceTraceRecord& r = s_records[i];
        t.str(i == 0 ? "{\"seq\":" : ",{\"seq\":").u64(r.seq).str(",\"cycle\":").u64(r.cycle).str(",\"frame\":").u64(r.frame);
        t.str(",\"srcn\":").u64(r.source).str(",\"src\":\"").str(device_source_str(r.source)).str("\",\"detail\":");
        t.u64(r.detail).ch('}');
    }
    t.str("],\"emitted\":").u64(n).ch('}');
}
