// The decoder's state record (defined in mdec_state.cpp) with its buffers' growth, which the ports,
// the decode command and the snapshot share.
#pragma once

#include <cstdint>


inline constexpr uint32_t kMdecBlockCoefficients = 64;

// Command word.
inline constexpr uint32_t kMdecOpShift = 29;
inline constexpr uint32_t kMdecOpDecode = 1;
inline constexpr uint32_t kMdecOpQuant = 2;
inline constexpr uint32_t kMdecOpScale = 3;
inline constexpr uint32_t kMdecDepthShift = 27;
inline constexpr uint32_t kMdecSignedBit = 1u << 26;
inline constexpr uint32_t kMdecBit15Bit = 1u << 25;
inline constexpr uint32_t kMdecWordCountMask = 0xFFFF;
inline constexpr uint32_t kMdecQuantChromaBit = 1;

// Output depths.
inline constexpr uint8_t kMdecDepth4 = 0;
inline constexpr uint8_t kMdecDepth8 = 1;
inline constexpr uint8_t kMdecDepth24 = 2;
inline constexpr uint8_t kMdecDepth15 = 3;
inline constexpr uint8_t kMdecCurrentBlockIdle = 4;

inline constexpr uint32_t kMdecMonoBlockBytes = 64;
inline constexpr uint32_t kMdecMacroblock24Bytes = 768;
inline constexpr uint32_t kMdecMacroblock15Bytes = 512;

// Why the last decode stopped: input consumed at a macroblock boundary, or input ran out after the
// Cr, Cb, Y1, Y2 or Y3 block (3 to 7).
inline constexpr uint32_t kMdecStopBoundary = 1;
inline constexpr uint32_t kMdecStopAfterCr = 3;

// Buffers grow from these sizes, doubling.
inline constexpr uint32_t kMdecInputInitialHalfwords = 256;
inline constexpr uint32_t kMdecOutputInitialBytes = 4096;
// The largest parameter count a command can ask for (two halfwords per word).
inline constexpr uint32_t kMdecMaxExpectedHalfwords = 2 * kMdecWordCountMask;

// No colour decode yet.
inline constexpr uint64_t kMdecNoColorDecode = uint64_t(-1000);

struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint16_t* input_buffer;
    uint32_t input_capacity;   // halfwords
    uint8_t* output_buffer;
    uint32_t output_capacity;  // bytes
    uint32_t output_size;
    uint32_t output_pos;
    uint8_t quant_luma[kMdecBlockCoefficients];
    uint8_t quant_chroma[kMdecBlockCoefficients];
    int16_t scale_table[kMdecBlockCoefficients];  // held form: transposed, each entry >> 3
    uint8_t output_bit15;
    uint8_t output_signed;
    uint8_t output_depth;
    uint8_t current_block;
    uint8_t busy;
    uint8_t input_full;
    uint8_t enable_dma_in;
    uint8_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
};
extern MdecState mdec;
extern uint64_t mdec_last_color_decode_cycle;
extern uint32_t g_mdec_decode_count;

inline bool mdec_output_pending() { return mdec.output_pos < mdec.output_size; }
inline bool mdec_collecting() { return mdec.busy != 0 && mdec.input_count < mdec.expected_halfwords; }

// Grows a buffer (never shrinks) so it holds `needed`; false when it cannot.
bool mdec_grow_input(uint32_t needed_halfwords);
bool mdec_grow_output(uint32_t needed_bytes);
