// Watch words the debug server shares with the interpreter: the RA-load and s3-smear watches, the
// instruction freeze (the dispatch counts arrivals at its address and freezes the instruction log at
// the nth) and the instruction gate, with their snapshots; and the interpreter's three one-record
// logs (last instruction, last flow change, last block), each with the count of records written.
#pragma once

#include <cstdint>

inline constexpr int kInterpGprCount = 32;

struct InterpRaLoadWatch {
    uint32_t watch;
    uint32_t valid, load_pc, insn, before_ra, src_addr;
    uint32_t regs[kInterpGprCount];
};
struct InterpS3SmearWatch {
    uint32_t lo, hi, excl;
    uint32_t valid, pc, insn, s3_old, s3_new, call_target, frame;
};
struct InterpInsnFreeze {
    uint32_t addr;  // 29-bit physical, 0: off
    uint32_t nth;
    uint32_t count;
    uint32_t target;  // the freeze-on-target word
    uint32_t valid, pc, insn, tcb;
    uint32_t regs[kInterpGprCount];
};
struct InterpInsnGate {
    uint32_t lo, hi;
};
extern InterpRaLoadWatch g_interp_ra_load_watch;
extern InterpS3SmearWatch g_interp_s3_smear_watch;
extern InterpInsnFreeze g_interp_insn_freeze;
extern InterpInsnGate g_interp_insn_gate;

// Called by the dispatch for every interpreted entry: counts arrivals at the freeze address and
// freezes the instruction log at the nth.
inline void interp_insn_freeze_note(uint32_t phys)
{
    extern int32_t g_insn_log_frozen;
    InterpInsnFreeze& f = g_interp_insn_freeze;
    if (f.addr != 0 && phys == f.addr && ++f.count == f.nth)
        g_insn_log_frozen = 1;
}

struct InterpInsnLogRecord {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0,
        k1, current_tcb, task_ptr, task_mode, task_submode, frame, transferred;
};
struct InterpFlowLogRecord {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
};
struct InterpBlockLogRecord {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, sp, t0, t1, t2, frame;
};
struct InterpLogs {
    InterpInsnLogRecord insn;
    uint64_t insn_count;
    InterpFlowLogRecord flow;
    uint64_t flow_count;
    InterpBlockLogRecord block;
    uint64_t block_count;
};
extern InterpLogs g_interp_logs;

// The call/return watch: a window of guest addresses (armed while lo < hi) whose calls the
// interpreter records in a ring of 64 (slot = sequence mod 64), counted by g_callret_seq; the debug
// server sets the window and resets the count. Each JALR with rd 31 whose address lies in the window
// is recorded: the cycle, frame, registers before and after, the outcome and the counter deltas.
inline constexpr uint32_t kCallretRingSize = 64;
struct CallretRecord {
    uint64_t cyc;
    uint32_t f, pc, tgt, path, sp_b, ra_b, s0_b, s3_b, pc_a, ra_a, sp_a, s0_a, s3_a, v0_a, bail, rfe, esc, in_exc,
        dstatic, dblocks, dexc, last_func;
};
// A record's path: how the call ended. Calls into generated code count from the compiled base,
// native overlay calls from the overlay base; nested-dispatch calls take that loop's own outcome
// codes; the boundary-stop bit is added when the check at the return address stopped execution.
inline constexpr uint32_t kCallretSliceOrReplay = 1;
inline constexpr uint32_t kCallretCompiledBase = 2;
inline constexpr uint32_t kCallretOverlayBase = 7;
inline constexpr uint32_t kCallretBail = 0;  // offsets from a base
inline constexpr uint32_t kCallretNonlocal = 1;
inline constexpr uint32_t kCallretBrokenContract = 2;
inline constexpr uint32_t kCallretReturned = 3;
inline constexpr uint32_t kCallretFollowedAsJump = 14;
inline constexpr uint32_t kCallretBoundaryStop = 0x100;
extern uint32_t g_callret_lo, g_callret_hi;
extern uint64_t g_callret_seq;
extern CallretRecord g_callret_ring[kCallretRingSize];
inline int callret_armed() { return g_callret_lo < g_callret_hi ? 1 : 0; }
