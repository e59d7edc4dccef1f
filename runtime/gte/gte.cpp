// The GTE's register moves over CPUState.
#include "runtime/gte/gte.h"

#include "runtime/core/cpu_state.h"
#include "runtime/gte/gte_state.h"
#include "runtime/gte/gte_timeline.h"

// The wrappers below hand CPUState's register words to Corvane::GTE without passing a count, so
// both sides must agree on it at compile time.
static_assert(kPsxGteRegCount == Corvane::GTE::kRegCount);

uint32_t gte_read_data(CPUState* cpu, uint32_t reg) { return Corvane::GTE::read_data(cpu->gte_data, reg); }

void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value)
{
    Corvane::GTE::write_data(cpu->gte_data, cpu->gte_ctrl, reg, value);
}

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) { return Corvane::GTE::read_ctrl(cpu->gte_ctrl, reg); }

void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value)
{
    Corvane::GTE::write_ctrl(cpu->gte_data, cpu->gte_ctrl, reg, value);
}

// Works on the register words alone and leaves the precision timeline valid, unlike the state-load
// entry below, which also invalidates it.
void gte_cpu_canonicalize_backing(CPUState* cpu) { Corvane::GTE::canonicalize_backing(cpu->gte_data, cpu->gte_ctrl); }

void gte_canonicalize_cpu_state(CPUState* cpu)
{
    gte_cpu_canonicalize_backing(cpu);
    gte_precision_timeline_invalidate();
}
