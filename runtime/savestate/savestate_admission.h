// When a staged save may be taken: the resume PC the saved context will continue at, whether the
// context can be serialised, and the decision to save now, unwind to the flat scheduler first, or
// wait for a later poll.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

struct SavestateAdmissionInput {
    uint32_t hle;           // the high-level BIOS thread scheduler is on
    uint32_t at_boundary;   // the poll runs at the flat scheduler loop's snapshot boundary
    uint32_t can_unwind;    // guest execution may be unwound to the flat scheduler now
    uint32_t flat_ok;       // the resolved PC and SP form a serialisable context
    uint32_t pump_safe;     // no interpreter pump site is active
    uint32_t dispatchable;  // the resolved PC is non-zero and dispatchable
    uint32_t hint;          // the PC the poll's caller passed
    uint32_t resolved;      // the resume PC chosen
    uint32_t cpu_pc;        // the CPUState's resume PC (0 without one)
};

enum SavestateAdmission : int { kAdmitSaveNow = 0, kAdmitUnwindFirst = 1, kAdmitDefer = 2 };

int savestate_flat_context_ok(uint32_t pc, uint32_t sp);
int savestate_admission_decide(const SavestateAdmissionInput* in);
const char* savestate_admission_reason(const SavestateAdmissionInput* in);
int savestate_admission_pc_matches_cpu(uint32_t resolved, uint32_t cpu_pc);

// The first usable resume PC among the hint, the CPU's resume PC, the compiled and checked interrupt
// resume PCs, the rollback engine's last block PC and the return address; 0 when none is.
uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint);
// The admission record for this poll.
SavestateAdmissionInput savestate_admission_input(const CPUState* cpu, uint32_t hint, uint32_t resolved);
