/*
 * Chooses the PC at which a saved guest context will continue and judges whether that context can
 * be written now. A caller gets the PC from savestate_resolve_resume_pc, has
 * savestate_admission_input gather the CPU, scheduler and interrupt state into one record, then
 * asks for the decision and its reason. Both answers come from the ordered table in
 * admission_case, which reads nothing but the record, so they agree while the record is unchanged.
 * savestate_flat_context_ok needs no record and can check any PC and stack pointer pair.
 */
#include "runtime/savestate/savestate_admission.h"

#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/session_hooks.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

constexpr uint32_t kKseg0Base = 0x80000000;
constexpr uint32_t kExceptionVector = 0x80000080;
constexpr uint32_t kBootExceptionVector = 0xBFC00180;
// Address bits that put a PC or SP outside RAM (the scratchpad, I/O and the BIOS ROM have them).
constexpr uint32_t kOutsideRamBits = 0x1F800000;
constexpr uint32_t kWordMisalign = 3;
constexpr uint32_t kScratchpadPhysStart = 0x1F800000;
constexpr uint32_t kScratchpadPhysEnd = 0x1F8003FF;
// Low bits of a PC that name the same code in every segment.
constexpr uint32_t kSegmentFreeBits = 0x1FFFFFFF;

// Refuses the RAM base and both exception vectors even when they are dispatchable. It does not ask
// for a PC in RAM; savestate_admission_input does that afterwards.
bool usable_candidate(uint32_t pc)
{
    return pc != 0 && pc != kKseg0Base && (pc & kWordMisalign) == 0 && pc != kBootExceptionVector && pc != kExceptionVector &&
           psx_is_dispatchable(pc);
}

// Segment bits are outside the mask, so 0x80012340 passes just as 0x00012340 does, while
// 0xBFC00180 leaves 0x1F800000 and fails. Callers add the alignment bits through extra_bits.
bool in_ram(uint32_t address, uint32_t extra_bits) { return (address & (kOutsideRamBits | extra_bits)) == 0; }

}  // namespace

int savestate_flat_context_ok(uint32_t pc, uint32_t sp)
{
    if (pc == 0 || (pc & kWordMisalign) != 0 || !psx_is_dispatchable(pc))
        return 0;
    if (pc == kKseg0Base || pc == kExceptionVector || pc == kBootExceptionVector)
        return 0;
    if (sp == 0 || (sp & kWordMisalign) != 0 || !in_ram(pc, 0))
        return 0;
    // Dropping the segment lets a scratchpad stack count under any of them: 0x9F8003F0 becomes
    // 0x1F8003F0, which lies in the range.
    const uint32_t sp_phys = sp & kSegmentFreeBits;
    return in_ram(sp, 0) || (sp_phys >= kScratchpadPhysStart && sp_phys <= kScratchpadPhysEnd) ? 1 : 0;
}

int savestate_admission_pc_matches_cpu(uint32_t resolved, uint32_t cpu_pc)
{
    // 0x80012340 and 0x00012340 differ in the top bit alone, which the mask removes, so they
    // match. A zero CPU PC means there is nothing to compare with.
    return cpu_pc != 0 && ((resolved ^ cpu_pc) & kSegmentFreeBits) == 0 ? 1 : 0;
}

namespace {

// The case of the admission table that applies; its decision and its reason.
struct AdmissionCase {
    int decision;
    const char* reason;
};

// The first matching case wins, so the order also settles which reason is reported when several
// apply.
AdmissionCase admission_case(const SavestateAdmissionInput* in)
{
    if (in->hle && !in->at_boundary)
        return {in->can_unwind ? kAdmitUnwindFirst : kAdmitDefer, "waiting_flat_scheduler"};
    if (!in->flat_ok)
        return {kAdmitDefer, "unsafe_guest_context"};
    if (!in->pump_safe)
        return {kAdmitDefer, "dirty_pump_site"};
    // Without a hint the resolved PC came from a fallback source and may belong to an earlier
    // moment; it is accepted only if the CPU's own PC names the same code.
    if (in->hint == 0 && !savestate_admission_pc_matches_cpu(in->resolved, in->cpu_pc))
        return {kAdmitDefer, "no_hint_stale_fallback"};
    if (!in->dispatchable)
        return {kAdmitDefer, "resume_pc_not_dispatchable"};
    return {kAdmitSaveNow, "ok"};
}

}  // namespace

int savestate_admission_decide(const SavestateAdmissionInput* in) { return admission_case(in).decision; }
const char* savestate_admission_reason(const SavestateAdmissionInput* in) { return admission_case(in).reason; }

uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint)
{
    // Listed by preference, with the return address as the last resort; the loop stops at the
    // first usable one.
    const uint32_t candidates[] = {hint,
                                   cpu != nullptr ? cpu->pc : 0,
                                   psx_compiled_irq_resume_pc(),
                                   psx_last_irq_check_pc(),
                                   psx_session_rb_sticky_bb_pc(),
                                   cpu != nullptr ? cpu->gpr[kPsxRegRa] : 0};
    for (uint32_t pc : candidates)
        if (usable_candidate(pc))
            return pc;
    return 0;
}

SavestateAdmissionInput savestate_admission_input(const CPUState* cpu, uint32_t hint, uint32_t resolved)
{
    SavestateAdmissionInput in{};
    in.hle = psx_hle_scheduler_enabled() ? 1 : 0;
    in.at_boundary = psx_scheduler_snapshot_boundary_active() ? 1 : 0;
    in.pump_safe = psx_irq_resume_context_snapshot_safe() ? 1 : 0;
    in.dispatchable = resolved != 0 && psx_is_dispatchable(resolved) ? 1 : 0;
    in.hint = hint;
    in.resolved = resolved;
    in.cpu_pc = cpu != nullptr ? cpu->pc : 0;
    const uint32_t sp = cpu != nullptr ? cpu->gpr[kPsxRegSp] : 0;
    // Unwinding is offered only with the stack in RAM and word-aligned, one dispatch level active
    // and no call unit open.
    in.can_unwind = in.hle && !in.at_boundary && cpu != nullptr && in.dispatchable && sp != 0 && in_ram(resolved, 0) &&
                            in_ram(sp, kWordMisalign) && psx_scheduler_disk_snapshot_ready() && g_psx_dispatch_depth == 1 &&
                            g_call_unit_depth == 0
                        ? 1
                        : 0;
    // At the boundary a scratchpad stack is acceptable; elsewhere the stack must be in RAM.
    if (cpu == nullptr || resolved == 0)
        in.flat_ok = 0;
    else if (in.at_boundary)
        in.flat_ok = uint32_t(savestate_flat_context_ok(resolved, sp));
    else
        in.flat_ok = in.dispatchable && sp != 0 && in_ram(sp, kWordMisalign) && in_ram(resolved, 0) ? 1 : 0;
    return in;
}
