// State shared by the interrupt check and the delivery it starts.
#pragma once

#include <cstdint>

#include "runtime/core/cop0_sr.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts_exception.h"

extern uint16_t s_last;

// Outcome codes of an evaluation (s_last).
inline constexpr uint16_t kIrqOutcomeNothing = 0;
inline constexpr uint16_t kIrqOutcomeDelivered = 0x100;
inline constexpr uint16_t kIrqRefusedNested = 0x201;
inline constexpr uint16_t kIrqRefusedCooldown = 0x202;
inline constexpr uint16_t kIrqRefusedIec = 0x203;
inline constexpr uint16_t kIrqRefusedNotEnabled = 0x204;

// The current thread control block as the kernel keeps it, read through the bus.
uint32_t interrupts_current_tcb();

// Delivers the pending interrupt with the resume hint; false when the check must not lower the
// record-suppression counter again on its way out.
bool interrupts_deliver(CPUState* cpu, uint32_t hint);

// How the interrupted code continues after the handler, by the PSX_SAME_THREAD_RESTORE policy
// (0 to 3), the escape reason, whether the thread is the same, whether the handler returned to the
// EPC, and the EPC; *same_flag tells whether the decision counts as the same thread.
enum class IrqResume { kRestore, kTop, kKeep };
IrqResume interrupts_resume_decision(int32_t policy, uint32_t reason, bool same, bool returned, uint32_t epc,
                                     uint32_t* same_flag);
