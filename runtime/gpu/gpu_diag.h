// The GPU's diagnostics for the debug server: packet counters, the GP0 packet ring, the histories
// of CPU-to-VRAM and VRAM-to-CPU transfers and the shaded-quad capture. Counters and histories are
// never reset; readers on other threads accept torn values.
#pragma once

#include <cstdint>

inline constexpr uint32_t GP0_RING_CAPACITY = 0x100000;
inline constexpr int GP0_RING_MAX_WORDS = 12;
inline constexpr int GP0_RING_RETURN_SLOTS = 6;
inline constexpr int GPU_A0_HISTORY_MAX = 128;
inline constexpr int GPU_C0_HISTORY_MAX = 32;
inline constexpr int GPU_A0_STACK_WORDS = 10;
inline constexpr int GPU_HISTORY_FIRST_WORDS = 4;
inline constexpr int GPU_SHADED_QUAD_CAPTURE_MAX = 32;

// One executed packet (or polyline start).
struct GP0RingRecord {
    uint32_t frame;         // low 32 bits of the host frame counter
    uint32_t seq;           // low 32 bits of the records written before it
    uint32_t source;        // guest address of word 0, 0xFFFFFFFF unknown
    uint32_t store_pc;      // last generated store
    uint32_t func;          // lookup key of the function being run
    uint32_t ra;            // guest return address register
    uint8_t opcode;
    uint8_t word_count;     // packet length, 255 if larger, 1 for a polyline start
    uint16_t ot_rank;       // ordering-table rank, 0xFFFF outside a linked-list walk
    uint32_t words[GP0_RING_MAX_WORDS];
    uint32_t returns[GP0_RING_RETURN_SLOTS];  // opcode 0x80: likely return addresses on the stack
    uint32_t sp;                              // opcode 0x80: the guest stack pointer
};
static_assert(sizeof(GP0RingRecord) == 104, "ring records are 104 bytes");

struct A0HistoryRecord {
    uint16_t x, y, w, h;
    uint32_t first_words[GPU_HISTORY_FIRST_WORDS];
    uint32_t word_count;
    uint32_t func;
    uint32_t sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stack[GPU_A0_STACK_WORDS];
};

struct C0HistoryRecord {
    uint16_t x, y, w, h;
    uint32_t func;
    uint32_t sp;
    uint32_t s1;
    uint32_t first_words[GPU_HISTORY_FIRST_WORDS];
    uint32_t word_count;
};

// Final positions (draw offset applied) and 24-bit colours of one shaded quad.
struct ShadedQuadCapture {
    int32_t x[4];
    int32_t y[4];
    uint32_t colour[4];
};

// GP0 and GP1 commands that the console ignores, and the last such word.
extern uint64_t g_gpu_ignored_commands;
extern uint32_t g_gpu_last_ignored_word;
// A GP0 or GP1 command that the console ignores: counted here, nothing else.
void gpu_ignored_command(uint32_t word);

// The histories of the transfers, fed by the ports as words arrive.
void gpu_a0_history_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_a0_history_note_word(uint32_t word);
void gpu_c0_history_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_c0_history_note_word(uint32_t word, bool transfer_ended);
// Appends one shaded quad while the capture is armed.
void gpu_shaded_quad_capture_note(const int32_t xs[4], const int32_t ys[4], const uint32_t colours[4]);

// Appends one record; a ring that cannot be allocated records nothing and is retried next time.
void gp0_ring_record(const uint32_t* words, int count);

uint64_t gpu_get_gp0_count();
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);
uint32_t gpu_get_opcode_count(int opcode);
uint64_t gpu_gp0_ring_total();
uint32_t gpu_gp0_ring_capacity();
int gpu_gp0_ring_max_words();
// Oldest first, up to max records of that frame; returns how many.
int gpu_gp0_ring_dump_frame(uint32_t frame, GP0RingRecord* out, int max);
// Frames of the oldest and newest records, 0 and 0 when empty; either pointer may be null.
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);

// Index getters: 1 and the fields of record i, 0 (outputs untouched) when i is out of range.
int gpu_get_a0_count();
int gpu_get_a0_history(int i, uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h, uint32_t* word0, uint32_t* word1,
                       uint32_t* count);
int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t stack[GPU_A0_STACK_WORDS]);
int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);
int gpu_get_c0_count();
int gpu_get_c0_history(int i, uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h, uint32_t* func, uint32_t* sp,
                       uint32_t* s1, uint32_t* word0, uint32_t* word1, uint32_t* count);

void gpu_arm_shaded_quad_capture();
// Disarms, hands out the buffer and returns the number of quads held (0..32).
int gpu_get_shaded_quad_capture(ShadedQuadCapture** out);

// 0 outside the VRAM, else the pixel as the backend holds it.
uint16_t gpu_vram_peek(int x, int y);
// Drawing area left, top, right, bottom, then the draw offset x, y.
void gpu_get_draw_area(int32_t out[6]);

// Vertical draw offsets of the last frame that set any (GP0(E5)).
extern int32_t g_doff_min_last;
extern int32_t g_doff_max_last;
extern uint32_t g_doff_cnt_last;
// Guest stack pointer at the last VRAM-to-VRAM copy packet.
extern uint32_t g_gp0_last_copy_sp;
