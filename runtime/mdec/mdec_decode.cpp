// The decode command: every block or macroblock of the received parameters is decoded at once into
// the output buffer, behind any output the guest has not read yet, and the guest then drains it.
#include <cstring>

#include "runtime/core/psx_clock.h"
#include "runtime/mdec/mdec_decode.h"
#include "runtime/mdec/mdec_kernels.h"
#include "runtime/mdec/mdec_state.h"

namespace {

// The six blocks of a macroblock, in stream order.
enum : int { kCr = 0, kCb = 1, kFirstLuma = 2 };

void decode_monochrome(const MdecIdctPlan& plan, uint32_t count)
{
    alignas(16) int16_t block[kMdecBlockSize];
    uint32_t p = 0;
    while (p < count) {
        decode_rle_block(block, mdec.quant_luma, plan, mdec.scale_table, mdec.input_buffer, &p, count);
        ++mdec.decode_blocks;
        if (!mdec_grow_output(mdec.output_size + kMdecMonoBlockBytes))
            continue;
        mdec_convert_mono(block, mdec.output_signed != 0, mdec.output_buffer + mdec.output_size);
        mdec.output_size += kMdecMonoBlockBytes;
        ++mdec.decode_macroblocks;
    }
    mdec.decode_stop_reason = kMdecStopBoundary;
    mdec.decode_input_pos = p;
}

void decode_colour(const MdecIdctPlan& plan, uint32_t count)
{
    alignas(16) int16_t blocks[kMdecMacroblockBlocks][kMdecBlockSize];
    const bool depth24 = mdec.output_depth == kMdecDepth24;
    const uint32_t bytes = depth24 ? kMdecMacroblock24Bytes : kMdecMacroblock15Bytes;
    uint32_t p = 0;
    while (p < count && mdec.decode_stop_reason == 0) {
        for (int i = 0; i < kMdecMacroblockBlocks; ++i) {
            const uint8_t* q = i < kFirstLuma ? mdec.quant_chroma : mdec.quant_luma;
            decode_rle_block(blocks[i], q, plan, mdec.scale_table, mdec.input_buffer, &p, count);
            ++mdec.decode_blocks;
            if (i < kMdecMacroblockBlocks - 1 && p >= count) {
                mdec.decode_stop_reason = kMdecStopAfterCr + uint32_t(i);
                break;
            }
        }
        if (mdec.decode_stop_reason != 0 || !mdec_grow_output(mdec.output_size + bytes))
            continue;
        uint8_t* out = mdec.output_buffer + mdec.output_size;
        if (depth24)
            mdec_convert_macroblock24(blocks, mdec.output_signed != 0, out);
        else
            mdec_convert_macroblock15(blocks, mdec.output_bit15 != 0, mdec.output_signed != 0, out);
        mdec.output_size += bytes;
        ++mdec.decode_macroblocks;
    }
    if (mdec.decode_stop_reason == 0)
        mdec.decode_stop_reason = kMdecStopBoundary;
    mdec.decode_input_pos = p;
    mdec_last_color_decode_cycle = psx_get_cycle_count();
}

// Output not yet read stays ahead of this decode's: the guest reads the frame before this one to
// its end first, as from the decoder's output queue. The unread part moves to the front of the buffer
// from the start of the block or macroblock being read, so the data port's block order still lines up.
void keep_unread_output()
{
    if (!mdec_output_pending()) {
        mdec.output_size = mdec.output_pos = 0;
        return;
    }
    const bool colour = mdec.output_depth == kMdecDepth15 || mdec.output_depth == kMdecDepth24;
    const uint32_t unit = !colour                               ? kMdecMonoBlockBytes
                          : mdec.output_depth == kMdecDepth24 ? kMdecMacroblock24Bytes
                                                                : kMdecMacroblock15Bytes;
    const uint32_t from = mdec.output_pos - mdec.output_pos % unit;
    std::memmove(mdec.output_buffer, mdec.output_buffer + from, mdec.output_size - from);
    mdec.output_size -= from;
    mdec.output_pos -= from;
}

}  // namespace

void mdec_decode_macroblocks()
{
    const uint32_t count = mdec.input_count;
    keep_unread_output();
    mdec.decode_input_end = count;
    ++g_mdec_decode_count;
    mdec.dma_out_words = mdec.dma_read_underflows = 0;
    mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = mdec.decode_input_pos = 0;
    MdecIdctPlan plan;
    mdec_idct_prepare(mdec.scale_table, &plan);
    if (mdec.output_depth == kMdecDepth4 || mdec.output_depth == kMdecDepth8)
        decode_monochrome(plan, count);
    else
        decode_colour(plan, count);
}
