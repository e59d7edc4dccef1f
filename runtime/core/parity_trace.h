// The parity trace: per-dispatch snapshots of a watched guest thread and of up to six watched guest
// words with their last writers, frozen at a trigger PC. The debug server and the shell's start-up
// switches arm it; its ring (allocated when first armed) keeps the newest records.
#pragma once

#include <cstdint>

inline constexpr uint32_t kParityRingSize = 1u << 17;
inline constexpr uint32_t kParityWatchMax = 6;

// Record kinds; this system records dispatch, yield and trigger.
inline constexpr uint32_t kParityDispatch = 0;
inline constexpr uint32_t kParityYield = 3;
inline constexpr uint32_t kParityTrigger = 6;

struct ParityTraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint64_t cycle;
    uint32_t current_tcb;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
    uint32_t tcb_epc;    // the watched TCB's word at the EPC offset
    uint32_t tcb_state;  // and at the state offset
    uint32_t extra;      // the trigger candidate
    uint32_t values[kParityWatchMax];
    uint32_t writer_pc[kParityWatchMax];
    uint64_t write_cycle[kParityWatchMax];
    uint32_t write_frame[kParityWatchMax];
    uint32_t write_tcb[kParityWatchMax];
};

using ParityReadWord = uint32_t (*)(void* context, uint32_t address);
// The read function callers pass: the CPU's read callback, with the CPUState as context.
uint32_t parity_cpu_read_word(void* context, uint32_t address);

void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off,
                         const uint32_t* watch_list, uint32_t watch_count);
void parity_trace_arm(int flag);
void parity_trace_reset();
extern uint32_t g_parity_trace_armed;  // nonzero while the trace records
inline int parity_trace_is_armed() { return g_parity_trace_armed != 0; }
int parity_trace_is_frozen();
uint64_t parity_trace_total();
const char* parity_kind_str(uint32_t kind);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t extra, ParityReadWord read_word,
                         void* context);
// Called by the memory bus for every store, with the PC of the writer; the bus tests the word first,
// which is non-zero only while the trace is armed, not frozen and watching words.
extern uint32_t g_parity_write_watch;
void parity_trace_note_write(uint32_t address, uint32_t width, uint32_t writer_pc);
// Copies the newest min(total, ring size, max) records, oldest first; returns how many.
uint32_t parity_trace_get(ParityTraceRecord* out, uint32_t max);
