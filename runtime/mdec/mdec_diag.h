// The decoder as the debug server reads it: its state and its event ring.
#pragma once

#include <cstdint>

// What the debug server reads.
struct MdecDebugState {
    uint32_t command, expected_halfwords, input_count, output_size, output_pos;
    uint8_t output_depth, output_signed, output_bit15, busy, input_full, enable_dma_in, enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
};
// One event of the decoder's log: kinds 1 reset, 2 control write, 3 command begin, 4 command done,
// 5 decode done, 6 DMA-in start, 7 DMA-in end, 8 DMA-out start, 9 DMA-out end, 10 output drained,
// 11 read underflow; the decoder's counters as they stood.
struct MdecTraceEvent {
    uint64_t seq;
    uint32_t frame, kind, value, command;
    uint32_t input_count, expected_halfwords, output_size, output_pos;
    uint32_t macroblocks, blocks, stop_reason, underruns;
};
inline constexpr uint32_t kMdecTraceSize = 4096;
void mdec_debug_get_state(MdecDebugState* state);
uint64_t mdec_debug_get_event_total();
// Copies the events with sequence in [from, to) still among the last kMdecTraceSize; returns how many.
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceEvent* out, uint32_t max);
void mdec_debug_clear();
