// The dispatch loop and the BIOS table lookup. Nothing in these frames owns a resource: exception
// delivery and thread switches may leave them by a long jump.
#include "runtime/core/dispatch.h"

#include "runtime/core/bios_dispatch_table.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch_fallback.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/unknown_dispatch.h"
#include "runtime/core/debug_words.h"
#include "runtime/core/diag_word.h"

namespace {

// The three BIOS call vectors and the stub they hold: LUI t0, hi / ADDIU t0, t0, lo / JR t0 / NOP.
inline constexpr uint32_t kUpperHalf = 0xFFFF0000;
inline constexpr uint32_t kLuiT0 = 0x3C080000;
inline constexpr uint32_t kAddiuT0T0 = 0x25080000;
inline constexpr uint32_t kJrT0 = 0x01000008;
inline constexpr uint32_t kVectorStubWords = 4;
inline constexpr uint32_t kMaskT0 = 1u << kPsxRegT0;

inline bool in_range(uint32_t value, uint32_t lo, uint32_t hi_exclusive) { return value >= lo && value < hi_exclusive; }
inline bool in_shell_window(uint32_t phys) { return in_range(phys, psx_bios_layout.shell_ram_lo, psx_bios_layout.shell_ram_hi); }
inline bool in_scratchpad(uint32_t address) { return address >= kPsxScratchpadBase && address <= kPsxScratchpadEnd; }

// Runs the vector stub at phys in place when the four words are that stub.
bool run_vector_stub(CPUState* cpu, uint32_t target, uint32_t phys)
{
    uint32_t words[kVectorStubWords];
    for (uint32_t i = 0; i < kVectorStubWords; ++i)
        words[i] = cpu->read_word(phys + 4 * i);
    if ((words[0] & kUpperHalf) != kLuiT0 || (words[1] & kUpperHalf) != kAddiuT0T0 || words[2] != kJrT0 || words[3] != 0)
        return false;
    psx_icache_fetch(cpu, target);
    psx_cyc_step(cpu, kMaskT0);
    psx_cyc_step(cpu, kMaskT0);
    psx_cyc_step(cpu, kMaskT0);
    psx_cyc_step(cpu, 0);
    const uint32_t hi = words[0] & 0xFFFF;
    const uint32_t lo = uint32_t(int32_t(int16_t(words[1] & 0xFFFF)));
    cpu->gpr[kPsxRegT0] = (hi << 16) + lo;
    cpu->pc = cpu->gpr[kPsxRegT0];
    return true;
}

// Whether the game dispatcher is asked before the table.
bool routes_to_game_first(uint32_t phys)
{
    if (in_shell_window(phys))
        return fntrace_is_game_started() || dirty_ram_text_native_ok(phys) || dirty_ram_is_dirty(phys);
    return psx_game_address_in_text(phys) && dirty_ram_is_dirty(phys);
}

// The table key of psx_dispatch_key, inline for the loop.
inline uint32_t dispatch_key(uint32_t target)
{
    if ((target & kPsxRamRegionMask) == 0) {
        const uint32_t key = target & kPsxRamOffsetMask;
        return in_shell_window(key) ? key + psx_bios_layout.shell_key_offset : key;
    }
    const uint32_t phys = psx_phys(target);
    if (in_range(phys, psx_bios_layout.kernel_rom_phys_lo, psx_bios_layout.kernel_rom_phys_hi))
        return phys - psx_bios_layout.kernel_key_offset;
    return phys;
}

bool table_call(CPUState* cpu, uint32_t key)
{
    const PsxBiosDispatchEntry* row = psx_bios_table_find(key);
    if (row == nullptr)
        return false;
    if (in_range(key, psx_bios_layout.kernel_ram_lo, psx_bios_layout.kernel_ram_hi) && !psx_kernel_bless_dispatchable(key))
        return false;
    diag_word_store(g_debug_current_func_addr, key);
    debug_server_trace_dispatch(key);
    row->fn(cpu);
    ++g_dispatch_static_hits;
    return true;
}

// One turn: run whatever holds target, leaving the next PC in cpu->pc.
void dispatch_turn(CPUState* cpu, uint32_t target, uint32_t expected)
{
    fntrace_record(cpu, target);
    cpu->pc = 0;
    const uint32_t phys = psx_phys(target);
    if (phys == kPsxVectorA0 || phys == kPsxVectorB0) [[unlikely]]
        psx_guest_tty_bios_call(phys, cpu->gpr[kPsxRegT1], cpu->gpr[kPsxRegA0]);
    if (g_psx_bios_hle_hook != nullptr && g_psx_bios_hle_hook(cpu, phys)) {
        cpu->pc = cpu->gpr[kPsxRegRa];
        return;
    }
    if ((phys == kPsxVectorA0 || phys == kPsxVectorB0 || phys == kPsxVectorC0) && run_vector_stub(cpu, target, phys))
        return;
    if (routes_to_game_first(phys) && g_psx_dispatch_fallback(cpu, target, expected))
        return;
    const uint32_t key = dispatch_key(target);
    if (table_call(cpu, key))
        return;
    if (!g_psx_dispatch_fallback(cpu, target, expected))
        psx_unknown_dispatch(cpu, target, key);
}

// The end of a run whose guest call came back: the outermost run checks for interrupts at the
// return address and does not hand it back as a next PC.
void return_normally(CPUState* cpu, bool outermost, uint32_t expected)
{
    cpu->pc = 0;
    --g_psx_dispatch_depth;
    if (outermost) {
        psx_check_interrupts_at(cpu, expected);
        if (psx_phys(cpu->pc ^ expected) == 0)
            cpu->pc = 0;
    }
}

}  // namespace

uint32_t psx_dispatch_key(uint32_t target) { return dispatch_key(target); }

void psx_dispatch_impl(CPUState* cpu, uint32_t target, uint32_t expected)
{
    const bool outermost = g_psx_dispatch_depth == 0;
    ++g_psx_dispatch_depth;
    const uint32_t sp_at_entry = cpu->gpr[kPsxRegSp];

    for (;;) {
        dispatch_turn(cpu, target, expected);
        if (g_rfe_escape_pending != 0) [[unlikely]]
            psx_rfe_escape_check(cpu);

        const uint32_t sp = cpu->gpr[kPsxRegSp];
        const uint32_t ra = cpu->gpr[kPsxRegRa];
        if (g_psx_call_bail != 0) {
            if (expected != 0 && psx_phys(cpu->pc ^ expected) == 0 && sp == sp_at_entry) {
                g_psx_call_bail = 0;
                ++g_psx_bail_resolved;
                return_normally(cpu, outermost, expected);
                return;
            } else if (!outermost) {
                --g_psx_dispatch_depth;
                return;
            } else {
                g_psx_call_bail = 0;
                ++g_psx_bail_flattened;
                target = cpu->pc;
                continue;
            }
        } else if (cpu->pc == 0 && expected == 0) {
            --g_psx_dispatch_depth;
            if (outermost)
                psx_check_interrupts(cpu);
            return;
        } else if (cpu->pc == 0) {
            if (sp == sp_at_entry && psx_phys(expected ^ ra) == 0) {
                return_normally(cpu, outermost, expected);
                return;
            } else {
                // The callee left without a next PC and not the way it was entered: follow r31 and
                // let the nested levels unwind until one whose call matches resolves the bail.
                cpu->pc = ra;
                g_psx_call_bail = 1;
                ++g_psx_bail_first;
                if (!outermost) {
                    --g_psx_dispatch_depth;
                    return;
                }
                g_psx_call_bail = 0;
                ++g_psx_bail_flattened;
                target = ra;
                continue;
            }
        } else if (expected == 0 || cpu->pc != expected) {
            target = cpu->pc;
            continue;
        } else if (sp != sp_at_entry && !(in_scratchpad(sp_at_entry) != in_scratchpad(sp) && psx_phys(ra ^ expected) == 0)) {
            // A deeper recursion returning to the same address (a switch between the scratchpad
            // stack and the RAM stack with r31 at the expected address is a return).
            target = cpu->pc;
            continue;
        } else {
            return_normally(cpu, outermost, expected);
            return;
        }
    }
}
