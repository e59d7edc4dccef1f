// The decoder's registers and ports: command decoding and parameter collection, the table commands,
// output reads, the status word, reset and start-up, and the movie-activity queries.
#include "runtime/mdec/mdec.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/byte_io.h"
#include "runtime/core/bus_devices.h"
#include "runtime/core/psx_clock.h"
#include "runtime/mdec/mdec_decode.h"
#include "runtime/mdec/mdec_selftest.h"
#include "runtime/mdec/mdec_state.h"

namespace {

// Only the low three address bits choose the register: 0x1F801820 gives 0, the data port, and
// 0x1F801824 gives 4, control and status.
inline constexpr uint32_t kAddrRegisterMask = 7;
inline constexpr uint32_t kControlReset = 1u << 31;
inline constexpr uint32_t kControlDmaIn = 1u << 30;
inline constexpr uint32_t kControlDmaOut = 1u << 29;
inline constexpr uint32_t kQuantLumaOnlyHalfwords = 32;
inline constexpr uint32_t kQuantBothHalfwords = 64;
inline constexpr uint32_t kScaleHalfwords = 64;

// Status word bits.
inline constexpr uint32_t kStatusNoWordsExpected = 0xFFFF;
inline constexpr uint32_t kStatusBlockShift = 16;
inline constexpr uint32_t kStatusBit15Shift = 23;
inline constexpr uint32_t kStatusSignedShift = 24;
inline constexpr uint32_t kStatusDepthShift = 25;
inline constexpr uint32_t kStatusDmaOutRequest = 1u << 27;
inline constexpr uint32_t kStatusDmaInRequest = 1u << 28;
inline constexpr uint32_t kStatusBusy = 1u << 29;
inline constexpr uint32_t kStatusInputFull = 1u << 30;
inline constexpr uint32_t kStatusOutputEmpty = 1u << 31;

// A colour macroblock is 2 x 2 blocks of 8 x 8 pixels, of 2 (15-bit) or 3 (24-bit) bytes.
inline constexpr uint32_t kBlockSide = 8;
inline constexpr uint32_t kPixelBytes15 = 2;
inline constexpr uint32_t kPixelBytes24 = 3;


// The decode count is in 32-bit words, so a count of 0x20 gives 64 halfwords. A result of 0, from
// an unknown operation or a decode of no words, tells start_command that nothing follows.
uint32_t expected_halfwords_of(uint32_t command)
{
    switch (command >> kMdecOpShift) {
    case kMdecOpDecode: return 2 * (command & kMdecWordCountMask);
    case kMdecOpQuant: return (command & kMdecQuantChromaBit) ? kQuantBothHalfwords : kQuantLumaOnlyHalfwords;
    case kMdecOpScale: return kScaleHalfwords;
    default: return 0;
    }
}

// Halfword k gives bytes 2k (low) and 2k + 1 (high).
void load_table(uint8_t* table, uint32_t first_halfword)
{
    for (uint32_t i = 0; i < kMdecBlockCoefficients; ++i) {
        const uint16_t h = mdec.input_buffer[first_halfword + i / 2];
        table[i] = uint8_t((i & 1) ? h >> 8 : h);
    }
}

// Runs once the last parameter is in. The input counters are cleared only at the end because the
// decode takes input_count as the length of its data.
void execute_command()
{
    switch (mdec.command >> kMdecOpShift) {
    case kMdecOpQuant:
        load_table(mdec.quant_luma, 0);
        // Without the chroma bit the one table received serves both, so a luma-only load also
        // replaces an earlier chroma table.
        if (mdec.command & kMdecQuantChromaBit)
            load_table(mdec.quant_chroma, kMdecBlockCoefficients / 2);
        else
            std::memcpy(mdec.quant_chroma, mdec.quant_luma, sizeof mdec.quant_chroma);
        break;
    case kMdecOpScale:
        // Stores the matrix transposed: entry 1 goes to index 8 and entry 8 to index 1. The cast
        // to int16_t before the shift keeps the sign, so 0xA57E (-23170) becomes -2897.
        for (uint32_t i = 0; i < kMdecBlockCoefficients; ++i)
            mdec.scale_table[(i & 7) * 8 + (i >> 3)] = int16_t(int16_t(mdec.input_buffer[i]) >> 3);
        break;
    case kMdecOpDecode: mdec_decode_macroblocks(); break;
    default: break;
    }
    mdec.expected_halfwords = mdec.input_count = 0;
    mdec.busy = mdec.input_full = 0;
}

// The output format bits are taken from every command word, table loads included, so the latest
// command of any kind sets the depth that reads and status use.
void start_command(uint32_t word)
{
    mdec.command = word;
    mdec.input_full = 0;
    mdec.current_block = kMdecCurrentBlockIdle;
    mdec.busy = 1;
    mdec.output_bit15 = (word & kMdecBit15Bit) ? 1 : 0;
    mdec.output_signed = (word & kMdecSignedBit) ? 1 : 0;
    mdec.output_depth = uint8_t((word >> kMdecDepthShift) & 3);
    mdec.input_count = 0;
    mdec.expected_halfwords = expected_halfwords_of(word);
    // A command without parameters ends here and never reaches execute_command, so a decode of
    // zero words leaves output and decode count alone.
    if (mdec.expected_halfwords == 0) {
        mdec.busy = 0;
        return;
    }
    // If the buffer cannot grow, the command is dropped and the decoder goes idle, as
    // append_halfword writes without a bounds check and relies on room made here.
    if (!mdec_grow_input(mdec.expected_halfwords))
        mdec.expected_halfwords = mdec.input_count = mdec.busy = 0;
}

void append_halfword(uint16_t h) { mdec.input_buffer[mdec.input_count++] = h; }

// A data-port word: a parameter of the collecting command, or a new command.
void write_data(uint32_t word)
{
    // The low half comes first. The high half is stored only while a parameter is still missing,
    // so an odd count cannot run past its end; the last halfword runs the command within this same
    // write.
    if (mdec_collecting()) {
        append_halfword(uint16_t(word));
        if (mdec.input_count < mdec.expected_halfwords)
            append_halfword(uint16_t(word >> 16));
        if (mdec.input_count == mdec.expected_halfwords)
            execute_command();
        return;
    }
    start_command(word);
}

uint32_t status_word()
{
    // Words still missing, rounded up, less one: with 64 halfwords expected and none received, 65
    // >> 1 = 32 gives 31, and with 62 received it gives 0. At least one halfword must be missing,
    // or the subtraction would wrap and fill the other fields.
    uint32_t s = mdec_collecting() ? ((mdec.expected_halfwords + 1 - mdec.input_count) >> 1) - 1 : kStatusNoWordsExpected;
    s |= uint32_t(mdec.current_block & 7) << kStatusBlockShift;
    s |= uint32_t(mdec.output_bit15 & 1) << kStatusBit15Shift;
    s |= uint32_t(mdec.output_signed & 1) << kStatusSignedShift;
    s |= uint32_t(mdec.output_depth & 3) << kStatusDepthShift;
    // Unread output reports busy and input full even though execute_command has cleared both
    // fields, and returns before any input request can be raised.
    if (mdec_output_pending()) {
        s |= kStatusBusy | kStatusInputFull;
        if (mdec.enable_dma_out)
            s |= kStatusDmaOutRequest;
        return s;
    }
    s |= kStatusOutputEmpty;
    // While a command still lacks parameters and input DMA is off, neither the request nor the
    // full bit is set.
    if (mdec.busy) {
        s |= kStatusBusy;
        if (mdec.input_count < mdec.expected_halfwords && mdec.enable_dma_in)
            s |= kStatusDmaInRequest;
        else if (mdec.input_count >= mdec.expected_halfwords)
            s |= kStatusInputFull;
    } else if (mdec.enable_dma_in) {
        s |= kStatusDmaInRequest;
    }
    return s;
}

// The data port hands a colour macroblock out as the decoder builds it: its four 8x8 blocks in
// decode order (top left, top right, bottom left, bottom right), each row by row, where DMA1 reads the
// macroblock's rows whole. The byte offset, within the row-major macroblock, of the port's word w.
uint32_t block_order_offset(uint32_t w, bool depth24)
{
    const uint32_t pixel_bytes = depth24 ? kPixelBytes24 : kPixelBytes15;
    const uint32_t block_row_bytes = kBlockSide * pixel_bytes;
    const uint32_t block_row_words = block_row_bytes / 4;
    const uint32_t block_words = kBlockSide * block_row_words;
    // For 15-bit output a block row is 4 words and a block 32. Word 37 is thus word 5 of block 1,
    // the top right: row 1, second word, at byte 1 * 32 + 16 + 4 = 52.
    const uint32_t block = w / block_words, in_block = w % block_words;
    const uint32_t row = (block / 2) * kBlockSide + in_block / block_row_words;
    return row * 2 * block_row_bytes + (block % 2) * block_row_bytes + (in_block % block_row_words) * 4;
}

uint32_t port_read_word()
{
    const bool colour = mdec.output_depth == kMdecDepth15 || mdec.output_depth == kMdecDepth24;
    // Monochrome output needs no reordering, and an empty buffer is left to mdec_dma_read_word,
    // which counts the underflow and returns 0.
    if (!colour || !mdec_output_pending() || mdec.output_size % 4 != 0)
        return mdec_dma_read_word();
    const uint32_t mb = mdec.output_depth == kMdecDepth24 ? kMdecMacroblock24Bytes : kMdecMacroblock15Bytes;
    // Start of the macroblock being read. One that is not complete in the buffer is read in plain
    // order, since a reordered offset could lie past the output's end.
    const uint32_t base = mdec.output_pos - mdec.output_pos % mb;
    if (base + mb > mdec.output_size)
        return mdec_dma_read_word();
    const uint32_t offset = block_order_offset((mdec.output_pos - base) / 4, mdec.output_depth == kMdecDepth24);
    const uint32_t word = platform::le_get_u32(mdec.output_buffer + base + offset);
    ++mdec.dma_out_words;
    // The position counts words handed out, not the place the word came from; it meets the buffer
    // order again at each macroblock's end.
    mdec.output_pos += 4;
    if (mdec.output_pos >= mdec.output_size)
        mdec.output_pos = mdec.output_size = 0;
    return word;
}

// Every field cleared but the buffers and the tables; 15-bit output.
void mdec_reset()
{
    // The buffers are carried over the clearing below, which would otherwise lose the only
    // pointers to them. The tables are kept too, so a game need not send them again after a reset.
    uint16_t* input = mdec.input_buffer;
    const uint32_t input_capacity = mdec.input_capacity;
    uint8_t* output = mdec.output_buffer;
    const uint32_t output_capacity = mdec.output_capacity;
    uint8_t luma[kMdecBlockCoefficients], chroma[kMdecBlockCoefficients];
    int16_t scale[kMdecBlockCoefficients];
    std::memcpy(luma, mdec.quant_luma, sizeof luma);
    std::memcpy(chroma, mdec.quant_chroma, sizeof chroma);
    std::memcpy(scale, mdec.scale_table, sizeof scale);
    mdec = {};
    mdec.input_buffer = input;
    mdec.input_capacity = input_capacity;
    mdec.output_buffer = output;
    mdec.output_capacity = output_capacity;
    std::memcpy(mdec.quant_luma, luma, sizeof luma);
    std::memcpy(mdec.quant_chroma, chroma, sizeof chroma);
    std::memcpy(mdec.scale_table, scale, sizeof scale);
    // Set after the clearing, which leaves these fields at their defaults.
    mdec.output_depth = kMdecDepth15;
    mdec.current_block = kMdecCurrentBlockIdle;
}

}  // namespace

void mdec_init()
{
    memory_attach_mdec({.read = mdec_read, .write = mdec_write});
    // Frees the buffers of an earlier start before the pointers are cleared; on a first start they
    // are null, which free accepts.
    std::free(mdec.input_buffer);
    std::free(mdec.output_buffer);
    mdec = {};
    mdec_debug_clear();
    mdec_last_color_decode_cycle = kMdecNoColorDecode;
    if (!mdec_kernel_selftest()) {
        std::fprintf(stderr, "FATAL: MDEC kernel self-test failed\n");
        std::exit(1);
    }
}

void mdec_write(uint32_t addr, uint32_t value)
{
    if ((addr & kAddrRegisterMask) == 0) {
        write_data(value);
        return;
    }
    // The reset comes first because it clears both DMA enables, which the same word then sets:
    // 0xE0000000 resets and leaves both directions on. Without the reset bit a command being
    // collected goes on undisturbed.
    if (value & kControlReset)
        mdec_reset();
    mdec.enable_dma_out = (value & kControlDmaOut) ? 1 : 0;
    mdec.enable_dma_in = (value & kControlDmaIn) ? 1 : 0;
}

// Reads have effects: the data port consumes output, and a status read is kept in last_status.
uint32_t mdec_read(uint32_t addr)
{
    if ((addr & kAddrRegisterMask) == 0)
        return port_read_word();
    mdec.last_status = status_word();
    return mdec.last_status;
}

int mdec_dma_write_ready()
{
    // An idle decoder is ready because it can take a command word.
    return !mdec_output_pending() && (!mdec.busy || mdec.input_count < mdec.expected_halfwords) ? 1 : 0;
}

int mdec_dma_read_ready() { return mdec_output_pending() ? 1 : 0; }

void mdec_dma_write_word(uint32_t word) { write_data(word); }

// Does the work of write_data in bulk, but stops as soon as output is pending, for instance after
// a decode command in the middle of the transfer. The caller must offer the words from the
// returned index on again later.
uint32_t mdec_dma_write_words(const uint8_t* source, uint32_t count)
{
    uint32_t i = 0;
    while (i < count) {
        if (mdec_output_pending())
            break;
        // An idle decoder takes the word as a command, which may itself end at once, so the state
        // is tested afresh for the next word.
        if (!mdec.busy) {
            write_data(platform::le_get_u32(source + 4 * i));
            ++i;
            continue;
        }
        // Guarantees room of at least 1 below; with none the loop would make no progress.
        if (mdec.input_count >= mdec.expected_halfwords)
            break;
        const uint32_t room = mdec.expected_halfwords - mdec.input_count;
        // With 5 halfwords of room and plenty of words, words is 3 and whole is 2: two words are
        // copied entire and the third gives only its low half.
        const uint32_t words = std::min(count - i, (room + 1) / 2);
        // Both halves of every word fit but perhaps the last one's high half.
        const uint32_t whole = std::min(words, room / 2);
        uint16_t* to = mdec.input_buffer + mdec.input_count;
        const uint8_t* from = source + 4 * i;
        for (uint32_t k = 0; k < whole; ++k) {
            to[2 * k] = platform::le_get_u16(from + 4 * k);
            to[2 * k + 1] = platform::le_get_u16(from + 4 * k + 2);
        }
        // Must advance before append_halfword, which stores at input_count.
        mdec.input_count += 2 * whole;
        if (whole < words)
            append_halfword(platform::le_get_u16(from + 4 * whole));
        i += words;
        if (mdec.input_count == mdec.expected_halfwords)
            execute_command();
    }
    return i;
}

uint32_t mdec_dma_read_word()
{
    // Counts every read, those that find no output included.
    ++mdec.dma_out_words;
    if (!mdec_output_pending()) {
        ++mdec.dma_read_underflows;
        return 0;
    }
    const uint32_t left = mdec.output_size - mdec.output_pos;
    uint32_t word = 0;
    if (left >= 4) {
        word = platform::le_get_u32(mdec.output_buffer + mdec.output_pos);
        mdec.output_pos += 4;
    } else {
        // One to three last bytes are padded with zeros at the top: 11 22 33 gives 0x00332211.
        for (uint32_t i = 0; i < left; ++i)
            word |= uint32_t(mdec.output_buffer[mdec.output_pos + i]) << (8 * i);
        mdec.output_pos += left;
    }
    if (mdec.output_pos >= mdec.output_size)
        mdec.output_pos = mdec.output_size = 0;
    return word;
}

uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count)
{
    // Whole words straight from the buffer, then the partial last word (if any) the usual way.
    const uint32_t whole = std::min(count, (mdec.output_size - mdec.output_pos) / 4);
    // Output bytes are little-endian words, as the host's own.
    static_assert(std::endian::native == std::endian::little);
    // Copies in buffer order, row by row across the macroblock, without the data port's block
    // order.
    std::memcpy(destination, mdec.output_buffer + mdec.output_pos, size_t(whole) * 4);
    mdec.output_pos += 4 * whole;
    mdec.dma_out_words += whole;
    if (mdec.output_pos >= mdec.output_size)
        mdec.output_pos = mdec.output_size = 0;
    uint32_t n = whole;
    // Ten unread bytes with a count of 8 give two copied words and one padded word, so 3 is
    // returned. Testing for output first keeps a drained buffer from being counted as an
    // underflow.
    while (n < count && mdec_output_pending())
        destination[n++] = mdec_dma_read_word();
    return n;
}

void mdec_debug_dma_in_start(uint32_t /*address*/) {}
void mdec_debug_dma_out_start(uint32_t /*address*/) {}
// Input is counted per finished transfer, whereas output words are counted as they are read, so
// the output hook adds nothing.
void mdec_debug_dma_in_end(uint32_t /*address*/, uint32_t words) { mdec.dma_in_words += words; }
void mdec_debug_dma_out_end(uint32_t /*address*/, uint32_t /*words*/) {}

int64_t mdec_color_age_cycles()
{
    const uint64_t now = psx_get_cycle_count();
    // The second test keeps the unsigned subtraction from wrapping when the cycle count is behind
    // the recorded decode.
    if (mdec_last_color_decode_cycle == kMdecNoColorDecode || now < mdec_last_color_decode_cycle)
        return -1;
    return int64_t(now - mdec_last_color_decode_cycle);
}

int mdec_recently_active(int frames)
{
    const int64_t age = mdec_color_age_cycles();
    if (age < 0 || frames < 0)
        return 0;
    // The limit is inclusive: 2 frames allow 2 * 338,688 + 169,344 = 846,720 cycles, and 0 frames
    // still allow the grace period.
    return uint64_t(age) <= uint64_t(frames) * kMdecActivityFrameCycles + kMdecActivityGraceCycles ? 1 : 0;
}

// Monochrome decodes count too, and a control reset leaves the number alone, as it is kept outside
// mdec.
uint32_t mdec_get_decode_count() { return g_mdec_decode_count; }
