// The steady steps of stores and of moves from HI and LO. Nothing here owns a resource: a long
// jump may leave these frames.
#include "runtime/interp/interp_steady.h"

#include "runtime/core/bus_observers.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory_map.h"

namespace {

// A store as interp_steady_other_step makes it.
bool store_ok(const CPUState* cpu, uint32_t w)
{
    if ((g_bus_observers | uint32_t(g_pgxp_active)) != 0)
        return false;
    const uint32_t address = cpu->gpr[insn_rs(w)] + insn_simm(w);
    const uint32_t op = insn_op(w);
    const uint32_t misaligned = op == kOpSw ? 3 : (op == kOpSh ? 1 : 0);
    if ((address & misaligned) != 0 || address > kPsxKseg1End || (address & kPsxRamRegionMask) != 0)
        return false;
    const uint32_t offset = address & kPsxRamOffsetMask;
    const uint32_t page = offset >> kDirtyRamPageShift;
    if (((dirty_ram_store_page_bitmap[page / 32] >> (page % 32)) & 1) != 0)
        return false;
    return offset >= dirty_ram_text_ref_hi || offset + 3 < dirty_ram_text_ref_lo;
}

// A move from HI or LO as interp_steady_other_step makes it. Its wait ends at the ready cycle
// with the open batch folded in, or adds nothing, and its own cycle step adds at most the batch and
// one (and is held short of the next service point by the room test).
bool mfhilo_ok(const CPUState* cpu)
{
    return cpu->muldiv_ready_cycle <= psx_cycle_count + 1 ||
           cpu->muldiv_ready_cycle + g_psx_cyc_batch < psx_next_service_cycle;
}

}  // namespace

int interp_steady_other_step(CPUState* cpu, uint32_t pc, uint32_t w, bool quiet)
{
    const InterpRow& row = interp_row(w);
    uint32_t next = 0;
    const bool ok = row.kind == kInterpRowStore ? store_ok(cpu, w) : mfhilo_ok(cpu);
    if (!ok || !interp_steady_sequential(cpu, pc, w, row, &next, quiet, row.exec))
        return kSteadyDeclined;
    return kSteadySequential | (quiet ? kSteadyQuietAfter : 0);
}
