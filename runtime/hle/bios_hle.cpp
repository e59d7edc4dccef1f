/*
 * Sits in front of dispatch and sorts each target address: B0 calls may be answered from the
 * guest's event table, A0 and C0 calls are only recorded, and other addresses are compared with
 * the shell entry. A result of 1 means the call was dealt with here, 0 leaves it to the translated
 * BIOS. Both switches start at 0, so psx_bios_hle_configure has to run first.
 */
#include "runtime/hle/bios_hle.h"

#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/hle/bios_hle_internal.h"
#include "runtime/hle/bios_hle_ring.h"

namespace {

inline constexpr int kRegFunction = 9;  // t1 holds the kernel function number

uint32_t s_call_hle_on = 0;
uint32_t s_boot_skip_on = 0;
int32_t s_shell_skipped = 0;

int32_t pass(CPUState* cpu, uint32_t vector)
{
    hle_record(cpu, vector, cpu->gpr[kRegFunction], 0, kPsxHleRoutePassed);
    return 0;
}

int32_t kernel_b0_call(CPUState* cpu)
{
    BiosHleEvcbTable table{};
    uint32_t cost = 0;
    const uint32_t fn = cpu->gpr[kRegFunction];
    // Evaluation stops at the first failure, so kernel memory is not read while the tier is off,
    // and a function number that is not served reaches pass with the registers untouched.
    if (s_call_hle_on == 0 || !bios_hle_evcb_table(cpu, &table) || !bios_hle_evcb_call(cpu, table, fn, &cost))
        return pass(cpu, kPsxVectorB0);
    psx_advance_cycles(cost);
    hle_record(cpu, kPsxVectorB0, fn, cpu->gpr[kPsxRegV0], kPsxHleRouteAnswered);
    return 1;
}

// The first entry into the shell before the game starts returns at once to the BIOS code that made it.
int32_t shell_entry(CPUState* cpu, uint32_t phys_target)
{
    const uint32_t anchor = psx_bios_image.shell_entry_phys;
    // The anchor is tested first because 0 stands for no recorded entry and must not match a
    // target of 0.
    if (anchor == 0 || phys_target != anchor || s_boot_skip_on == 0 || s_shell_skipped != 0 || fntrace_is_game_started())
        return 0;
    cpu->gpr[kPsxRegV0] = 0;
    // Makes the skip one-shot: a later entry runs the shell until configure clears the mark.
    s_shell_skipped = 1;
    hle_record(cpu, anchor, 0, 0, kPsxHleRouteShellSkip);
    return 1;
}

}  // namespace

void psx_bios_hle_configure(int32_t call_hle, int32_t boot_skip)
{
    const bool has_deliver_event = psx_bios_image.deliver_event_ret != 0;
    const bool has_shell_entry = psx_bios_image.shell_entry_phys != 0;
    s_call_hle_on = call_hle != 0 && has_deliver_event ? 1 : 0;
    s_boot_skip_on = boot_skip != 0 && has_shell_entry ? 1 : 0;
    s_shell_skipped = 0;
    g_psx_bios_hle_hook = (s_call_hle_on | s_boot_skip_on) != 0 ? bios_hle_dispatch : nullptr;
    g_psx_bios_hle_reset = [] { psx_bios_hle_configure(0, 0); };
}

int32_t bios_hle_dispatch(CPUState* cpu, uint32_t phys_target)
{
    if (phys_target == kPsxVectorB0)
        return kernel_b0_call(cpu);
    if (phys_target == kPsxVectorA0 || phys_target == kPsxVectorC0)
        return pass(cpu, phys_target);
    return shell_entry(cpu, phys_target);
}

int32_t psx_bios_hle_enabled() { return int32_t(s_call_hle_on); }

int32_t psx_bios_hle_boot_skip_enabled() { return int32_t(s_boot_skip_on); }

// Does not look at s_shell_skipped, so it stays 1 after the skip until the game starts.
int32_t psx_bios_hle_boot_turbo_active() { return s_boot_skip_on != 0 && !fntrace_is_game_started() ? 1 : 0; }

const char* psx_bios_hle_backend_name() { return s_call_hle_on != 0 ? "HLE (LLE fallback)" : "LLE (vozezada BIOS)"; }
