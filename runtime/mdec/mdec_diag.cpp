// What the debug server reads of the decoder: its state and its event ring. No decoder operation
// records into the ring, so it always reads empty.
#include <algorithm>

#include "runtime/mdec/mdec_diag.h"
#include "runtime/mdec/mdec_state.h"

namespace {

MdecTraceEvent s_trace[kMdecTraceSize];
uint64_t s_trace_seq = 0;

}  // namespace

void mdec_debug_get_state(MdecDebugState* state)
{
    if (state == nullptr)
        return;
    const MdecState& s = mdec;
    *state = {s.command,          s.expected_halfwords, s.input_count,        s.output_size,   s.output_pos,
              s.output_depth,     s.output_signed,      s.output_bit15,       s.busy,          s.input_full,
              s.enable_dma_in,    s.enable_dma_out,     s.last_status,        s.decode_macroblocks,
              s.decode_blocks,    s.decode_stop_reason, s.decode_input_pos,   s.decode_input_end,
              s.dma_in_words,     s.dma_out_words,      s.dma_read_underflows};
}

uint64_t mdec_debug_get_event_total() { return s_trace_seq; }

uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceEvent* out, uint32_t max)
{
    if (out == nullptr)
        return 0;
    const uint64_t oldest = s_trace_seq > kMdecTraceSize ? s_trace_seq - kMdecTraceSize : 0;
    uint32_t copied = 0;
    for (uint64_t seq = std::max(from, oldest); seq < std::min(to, s_trace_seq) && copied < max; ++seq)
        out[copied++] = s_trace[seq % kMdecTraceSize];
    return copied;
}

void mdec_debug_clear() { s_trace_seq = 0; }
