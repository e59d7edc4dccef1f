/*
 * Keeps a record of GPU traffic and hands it to a debug reader through getters. Executed packets
 * go into a large ring, stamped with the guest state at that moment, and copy packets also get a
 * scan of the guest stack. A VRAM transfer takes a history slot in its begin function, and the
 * note functions then count its words into that slot. Shaded quads are copied between arming the
 * capture and fetching it. The ring overwrites its oldest records, while the histories and the
 * capture stop taking entries once full. The state is static and unlocked.
 */
#include "runtime/core/debug_words.h"
#include "runtime/gpu/gpu_diag.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/debug_rings.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_ws_hooks.h"

uint32_t g_gp0_last_copy_sp = 0;
uint64_t g_gpu_ignored_commands = 0;
uint32_t g_gpu_last_ignored_word = 0;

void gpu_ignored_command(uint32_t word)
{
    ++g_gpu_ignored_commands;
    g_gpu_last_ignored_word = word;
}

namespace {

// Works as a modulo because the capacity is a power of two; any other capacity would break the
// head arithmetic.
inline constexpr uint32_t kRingMask = GP0_RING_CAPACITY - 1;
inline constexpr int kRingCountSaturated = 255;
inline constexpr int kRingCountMax = 256;
inline constexpr uint32_t kCopyOpcode = 0x80;

// Stack scan of copy packets: words that look like return addresses into the game's code.
inline constexpr int kStackScanWords = 256;
inline constexpr uint32_t kGameTextLo = 0x80010000, kGameTextHi = 0x8011FFFF;
// A stack pointer with one of these bits set, such as scratchpad address 0x1F800000, is not in RAM
// or its mirrors; the segment bits 29-31 are ignored.
inline constexpr uint32_t kOutsideRamMirror = 0x1F800000;  // bits 23-28
inline constexpr uint32_t kOpJal = 3, kOpSpecial = 0, kFnJalr = 9;

GP0RingRecord* gp0_ring = nullptr;
// Slot the next record goes to, which is also the oldest record once the ring has wrapped.
uint32_t gp0_ring_head = 0;
uint64_t gp0_ring_seq = 0;

A0HistoryRecord a0_history[GPU_A0_HISTORY_MAX];
int a0_history_count = 0;
// Index of the record that arriving words are counted into, -1 before the first upload.
int a0_capture_slot = -1;
C0HistoryRecord c0_history_fwd[GPU_C0_HISTORY_MAX];
int c0_history_count_fwd = 0;
int c0_capture_slot_fwd = -1;

ShadedQuadCapture sq_cap_buf[GPU_SHADED_QUAD_CAPTURE_MAX];
int sq_cap_count = 0;
int sq_cap_armed = 0;

// Reads 0 while no CPU state is attached, so callers need no check of their own.
uint32_t reg(int r) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[r] : 0; }

// A MIPS call returns past its delay slot, so the jump sits 8 bytes before the return address: for
// 0x80010010 the word at 0x80010008 must be JAL or JALR.
bool is_call_return(uint32_t v)
{
    const uint32_t instr = memory_ram_load_word((v - 8) & kPsxRamWordOffsetMask);
    const uint32_t major = instr >> 26;
    return major == kOpJal || (major == kOpSpecial && (instr & 0x3F) == kFnJalr);
}

// Relies on the caller having zeroed the record, since unused return slots are not written. Slots
// fill from the stack pointer upwards, so the innermost callers come first.
void scan_stack_returns(GP0RingRecord& rec)
{
    if (g_psx_ram == nullptr)
        return;
    const uint32_t sp = debug_guest_sp();
    // Stored before the RAM check, so a stack pointer outside RAM is still reported although
    // nothing is scanned.
    g_gp0_last_copy_sp = sp;
    rec.sp = sp;
    if (sp & kOutsideRamMirror)
        return;
    // The first pass takes just the words that follow a call instruction. If it finds none, the
    // second accepts any aligned word in the game's code range, which is weaker evidence.
    for (int pass = 0; pass < 2; ++pass) {
        int found = 0;
        for (int i = 0; i < kStackScanWords && found < GP0_RING_RETURN_SLOTS; ++i) {
            // The sum is masked again so that a scan starting near the end of RAM wraps instead of
            // reading past it.
            const uint32_t v = memory_ram_load_word(((sp & kPsxRamWordOffsetMask) + 4u * uint32_t(i)) & kPsxRamWordOffsetMask);
            if ((v & 3) == 0 && v >= kGameTextLo && v <= kGameTextHi && (pass == 1 || is_call_return(v)))
                rec.returns[found++] = v;
        }
        if (found != 0)
            return;
    }
}

// Records are copied oldest first: from index 0 until the ring wraps, then from the head.
template <typename Fn>
void for_each_oldest_first(Fn fn)
{
    if (gp0_ring == nullptr || gp0_ring_seq == 0)
        return;
    // After 0x100001 records the head is 1: slot 0 holds the newest record and slot 1 the oldest,
    // so the walk starts at the head. Before wrapping it starts at 0.
    const bool wrapped = gp0_ring_seq >= GP0_RING_CAPACITY;
    const uint32_t n = wrapped ? GP0_RING_CAPACITY : uint32_t(gp0_ring_seq);
    const uint32_t start = wrapped ? gp0_ring_head : 0;
    // The callback returns false to end the walk early.
    for (uint32_t i = 0; i < n; ++i)
        if (!fn(gp0_ring[(start + i) & kRingMask]))
            return;
}

// The count already includes this word, so it must be at least 1: count 1 fills first[0], count 4
// fills first[3], and from 5 on words are counted but not kept.
void store_first_word(uint32_t* first, uint32_t count, uint32_t word)
{
    if (count <= GPU_HISTORY_FIRST_WORDS)
        first[count - 1] = word;
}

}  // namespace

void gp0_ring_record(const uint32_t* words, int count)
{
    // Only the debug server reads the ring: nothing is allocated or recorded until it arms it.
    if (!debug_rings_armed())
        return;
    // About 104 MiB (0x100000 records of 104 bytes), which is why the allocation waits until the
    // rings are armed. The block is kept from then on.
    if (gp0_ring == nullptr)
        gp0_ring = static_cast<GP0RingRecord*>(std::calloc(GP0_RING_CAPACITY, sizeof(GP0RingRecord)));
    if (gp0_ring == nullptr)
        return;
    GP0RingRecord& rec = gp0_ring[gp0_ring_head];
    // Slots are reused after a wrap; without clearing, a shorter packet would show words, returns
    // and stack pointer of the old record.
    rec = GP0RingRecord{};
    rec.frame = uint32_t(debug_frame_count());
    rec.seq = uint32_t(gp0_ring_seq);
    rec.source = g_gpu.gp0_cmd_source_addr;
    rec.store_pc = g_debug_last_store_pc;
    rec.func = g_debug_current_func_addr;
    rec.ra = debug_guest_ra();
    rec.opcode = uint8_t(words[0] >> 24);
    rec.ot_rank = uint16_t(gp0_ot_rank);  // -1 outside a list walk reads 0xFFFF
    int copied;
    // A length of 255 is stored exactly and anything longer also reads 255, so 255 means "255 or
    // more". Either way at most 12 words are copied.
    if (count >= kRingCountMax) {
        rec.word_count = kRingCountSaturated;
        copied = GP0_RING_MAX_WORDS;
    } else if (count < 0) {
        // The open polyline length 0xFFFFFFFF is -1 as an int; its length is not known yet, so one
        // word is kept.
        rec.word_count = 1;
        copied = 1;
    } else {
        rec.word_count = uint8_t(count);
        copied = std::min(count, GP0_RING_MAX_WORDS);
    }
    std::copy(words, words + copied, rec.words);
    // Done for this opcode alone, as the scan can read up to 512 words of guest RAM.
    if (rec.opcode == kCopyOpcode)
        scan_stack_returns(rec);
    // Advanced last, so the sequence number stored above counts the records before this one and
    // the first gets 0.
    gp0_ring_head = (gp0_ring_head + 1) & kRingMask;
    ++gp0_ring_seq;
}

// The count is not reset here, so the history holds the first 128 rectangles rather than the
// latest.
void gpu_a0_history_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    if (a0_history_count >= GPU_A0_HISTORY_MAX)
        return;
    A0HistoryRecord& r = a0_history[a0_history_count];
    r = A0HistoryRecord{};
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.func = g_debug_current_func_addr;
    r.frame = uint32_t(debug_frame_count());
    if (debug_cpu_ptr) {
        r.sp = reg(kPsxRegSp);
        r.ra = reg(kPsxRegRa);
        r.s1 = reg(17);
        r.s2 = reg(18);
        r.a0 = reg(kPsxRegA0);
        r.a1 = reg(kPsxRegA1);
        // Reading stops at the end of RAM and the remaining slots stay 0. With 2 MB of RAM and a
        // stack pointer of 0x801FFFF0, four words are read and six stay 0.
        const uint32_t base = r.sp & kPsxRamOffsetMask & ~3u;
        if (g_psx_ram != nullptr && !(r.sp & kOutsideRamMirror))
            for (int i = 0; i < GPU_A0_STACK_WORDS && base + 4u * uint32_t(i) + 4 <= kPsxRamSize; ++i)
                r.stack[i] = memory_ram_load_word(base + 4u * uint32_t(i));
    }
    a0_capture_slot = a0_history_count++;
}

void gpu_a0_history_note_word(uint32_t word)
{
    if (a0_capture_slot < 0 || a0_capture_slot >= GPU_A0_HISTORY_MAX)
        return;
    A0HistoryRecord& r = a0_history[a0_capture_slot];
    store_first_word(r.first_words, ++r.word_count, word);
}

// Records the first 32 reads; once full, later ones leave the slot at -1 and their words are
// ignored.
void gpu_c0_history_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    if (c0_history_count_fwd >= GPU_C0_HISTORY_MAX)
        return;
    C0HistoryRecord& r = c0_history_fwd[c0_history_count_fwd];
    r = C0HistoryRecord{};
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.func = g_debug_current_func_addr;
    r.sp = debug_guest_sp();
    r.s1 = reg(17);
    c0_capture_slot_fwd = c0_history_count_fwd++;
}

void gpu_c0_history_note_word(uint32_t word, bool transfer_ended)
{
    if (c0_capture_slot_fwd < 0 || c0_capture_slot_fwd >= GPU_C0_HISTORY_MAX)
        return;
    C0HistoryRecord& r = c0_history_fwd[c0_capture_slot_fwd];
    store_first_word(r.first_words, ++r.word_count, word);
    // Closed after the last word has been counted, so words read between transfers are not added
    // to this record.
    if (transfer_ended)
        c0_capture_slot_fwd = -1;
}

// Holds the first 32 quads after arming; later ones are dropped until the capture is armed again.
void gpu_shaded_quad_capture_note(const int32_t xs[4], const int32_t ys[4], const uint32_t colours[4])
{
    if (!sq_cap_armed || sq_cap_count >= GPU_SHADED_QUAD_CAPTURE_MAX)
        return;
    ShadedQuadCapture& q = sq_cap_buf[sq_cap_count++];
    std::copy(xs, xs + 4, q.x);
    std::copy(ys, ys + 4, q.y);
    std::copy(colours, colours + 4, q.colour);
}

uint64_t gpu_get_gp0_count() { return gp0_write_count; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy)
{
    *nop = gp0_nop_count;
    *fill = gp0_fill_count;
    *draw = gp0_draw_count;
    *env = gp0_env_count;
    *copy = gp0_copy_count;
}

uint32_t gpu_get_opcode_count(int opcode) { return gp0_opcode_count[opcode & 0xFF]; }
uint64_t gpu_gp0_ring_total() { return gp0_ring_seq; }
uint32_t gpu_gp0_ring_capacity() { return GP0_RING_CAPACITY; }
int gpu_gp0_ring_max_words() { return GP0_RING_MAX_WORDS; }

// Searches the whole ring for the frame, stopping early only when the output is full.
int gpu_gp0_ring_dump_frame(uint32_t frame, GP0RingRecord* out, int max)
{
    int n = 0;
    // Needed because the callback stores a record before it compares the count with max.
    if (max <= 0)
        return 0;
    for_each_oldest_first([&](const GP0RingRecord& r) {
        if (r.frame == frame)
            out[n++] = r;
        return n < max;
    });
    return n;
}

void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last)
{
    uint32_t lo = 0, hi = 0;
    if (gp0_ring != nullptr && gp0_ring_seq != 0) {
        const bool wrapped = gp0_ring_seq >= GP0_RING_CAPACITY;
        lo = gp0_ring[wrapped ? gp0_ring_head : 0].frame;
        // The newest record is just behind the head; with the head at 0 the mask turns -1 into the
        // last slot.
        hi = gp0_ring[(gp0_ring_head - 1) & kRingMask].frame;
    }
    if (first)
        *first = lo;
    if (last)
        *last = hi;
}

int gpu_get_a0_count() { return a0_history_count; }

// The output pointers must not be null; they are written without a check.
int gpu_get_a0_history(int i, uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h, uint32_t* word0, uint32_t* word1,
                       uint32_t* count)
{
    if (i < 0 || i >= a0_history_count)
        return 0;
    const A0HistoryRecord& r = a0_history[i];
    *x = r.x;
    *y = r.y;
    *w = r.w;
    *h = r.h;
    *word0 = r.first_words[0];
    *word1 = r.first_words[1];
    *count = r.word_count;
    return 1;
}

int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t stack[GPU_A0_STACK_WORDS])
{
    if (i < 0 || i >= a0_history_count)
        return 0;
    const A0HistoryRecord& r = a0_history[i];
    *func = r.func;
    *sp = r.sp;
    *ra = r.ra;
    *s1 = r.s1;
    std::copy(r.stack, r.stack + GPU_A0_STACK_WORDS, stack);
    return 1;
}

int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame)
{
    if (i < 0 || i >= a0_history_count)
        return 0;
    const A0HistoryRecord& r = a0_history[i];
    *s2 = r.s2;
    *a0 = r.a0;
    *a1 = r.a1;
    *frame = r.frame;
    return 1;
}

int gpu_get_c0_count() { return c0_history_count_fwd; }

int gpu_get_c0_history(int i, uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h, uint32_t* func, uint32_t* sp,
                       uint32_t* s1, uint32_t* word0, uint32_t* word1, uint32_t* count)
{
    if (i < 0 || i >= c0_history_count_fwd)
        return 0;
    const C0HistoryRecord& r = c0_history_fwd[i];
    *x = r.x;
    *y = r.y;
    *w = r.w;
    *h = r.h;
    *func = r.func;
    *sp = r.sp;
    *s1 = r.s1;
    *word0 = r.first_words[0];
    *word1 = r.first_words[1];
    *count = r.word_count;
    return 1;
}

void gpu_arm_shaded_quad_capture()
{
    sq_cap_armed = 1;
    sq_cap_count = 0;
}

// Disarming first keeps later quads out of the buffer while the caller reads it. The buffer is the
// static one, so the caller must not free it, and the next capture overwrites it.
int gpu_get_shaded_quad_capture(ShadedQuadCapture** out)
{
    sq_cap_armed = 0;
    *out = sq_cap_buf;
    return sq_cap_count;
}

// Coordinates do not wrap here, unlike the display reads, which mask theirs.
uint16_t gpu_vram_peek(int x, int y)
{
    if (x < 0 || x >= GPU_VRAM_WIDTH || y < 0 || y >= GPU_VRAM_HEIGHT)
        return 0;
    return gr_vram_read(x, y);
}

void gpu_get_draw_area(int32_t out[6])
{
    out[0] = int32_t(g_gpu.draw_area_left);
    out[1] = int32_t(g_gpu.draw_area_top);
    out[2] = int32_t(g_gpu.draw_area_right);
    out[3] = int32_t(g_gpu.draw_area_bottom);
    out[4] = g_gpu.draw_offset_x;
    out[5] = g_gpu.draw_offset_y;
}
