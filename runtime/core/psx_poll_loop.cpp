// What a turn of such a loop reads: the CPU record, RAM (or the scratchpad, ROM, the mod windows),
// the instruction-cache switch and tags, the bus observers, the load-delay and poll-proof switches,
// the batch, the count, the next service point, the nesting and device-service flags, the replay,
// conservative and slice switches, and what the interrupt check's quiet case reads (exception and
// deferred-switch state, I_STAT and I_MASK, the idle-skip switch, savestate and netplay state, the
// fast-check count). What it writes: the loaded registers and the load-delay scoreboard (in the CPU
// record), the batch (empty again at the back edge), the count (+ the turn), cache tags (unchanged
// once every fetch hits), and the check's counters (entries, idle checks, fast checks, the lockstep
// record suppression; under netplay also the delivery-skip count and the last check PC, the same
// at every turn). A settled turn leaves all but the count and those counters as it found them.
#include "runtime/core/psx_poll_loop.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/bus_dma.h"
#include "runtime/core/bus_recorders.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_poll_watch.h"

int32_t g_psx_poll_settle = 1;

namespace {

// After a turn that did not repeat the last one, the next few turns are not looked at (doubling up
// to kMaxBackoff), so a loop that never settles pays almost nothing.
inline constexpr uint32_t kMaxBackoff = 64;

uint64_t s_turns_charged = 0;
uint64_t s_settles = 0;

// Anything under which turns may differ though the state repeats, or that records each turn.
bool turns_may_differ()
{
    return (g_ls_mode | g_psx_charge_modes | g_psx_precise_slice | g_precise_mode | int32_t(g_psx_cyc_batch) |
            int32_t(g_bus_observers)) != 0 ||
           g_psx_cyc_bb_defer <= 0 || g_dma_exec_depth > 0;
}

void take(const CPUState* cpu, uint32_t loop_pc, uint64_t turn_cycles)
{
    s_watch.pc = loop_pc;
    s_watch.cycle = psx_cycle_count;
    s_watch.turn_cycles = turn_cycles;
    s_watch.stores = g_guest_store_count;
    s_watch.mmio = g_mmio_access_count;
    s_watch.kseg2_reads = g_kseg2_ignored_reads;
    s_watch.next_service = psx_next_service_cycle;
    s_watch.full_checks = psx_interrupt_total_checks();
    s_watch.maintenance = psx_interrupt_fast_maintenance();
    s_watch.checks_ahead = interrupts_idle_checks_ahead(cpu);
    std::memcpy(&s_watch.cpu, cpu, sizeof(CPUState));
}

void give_up()
{
    s_watch.pc = 0;
    s_backoff = std::min(2 * s_backoff + 1, kMaxBackoff);
    g_psx_poll_pause = s_backoff;
}

// Nothing but the loop ran in the last turn: the count stayed below a service point that did not
// move (so no device service ran), and exactly one idle interrupt check was counted (no poll, no
// full check, no delivery).
bool turn_repeated()
{
    return s_watch.checks_ahead != 0 && psx_next_service_cycle == s_watch.next_service &&
           psx_cycle_count < psx_next_service_cycle && psx_cycle_count > s_watch.cycle &&
           psx_interrupt_total_checks() == s_watch.full_checks &&
           psx_interrupt_fast_maintenance() == s_watch.maintenance + 1;
}

// The loop itself moved something: its registers changed, or it stored, touched I/O or read KSEG2.
bool loop_moved(const CPUState* cpu)
{
    return g_guest_store_count != s_watch.stores || g_mmio_access_count != s_watch.mmio ||
           g_kseg2_ignored_reads != s_watch.kseg2_reads || std::memcmp(cpu, &s_watch.cpu, sizeof(CPUState)) != 0;
}

// The turns that can be charged now: each ends below the next service point, and each one's check
// stays idle.
uint64_t turns_to_charge(const CPUState* cpu, uint64_t turn)
{
    const uint64_t now = psx_cycle_count;
    const uint64_t room = psx_next_service_cycle - now - 1;  // now < psx_next_service_cycle
    return std::min<uint64_t>(room / turn, interrupts_idle_checks_ahead(cpu));
}

}  // namespace

void psx_poll_loop_look(CPUState* cpu, uint32_t loop_pc)
{
    if (g_psx_poll_settle == 0 || turns_may_differ()) {
        s_watch.pc = 0;
        return;
    }
    if (s_watch.pc != loop_pc) {
        take(cpu, loop_pc, 0);
        return;
    }
    // A loop that moves something is looked at again only after a pause; one that was only cut by
    // a service, a poll or a delivery is watched again from here.
    if (loop_moved(cpu)) {
        give_up();
        return;
    }
    if (!turn_repeated()) {
        take(cpu, loop_pc, 0);
        return;
    }
    const uint64_t turn = psx_cycle_count - s_watch.cycle;
    if (turn != s_watch.turn_cycles) {
        take(cpu, loop_pc, turn);
        return;
    }
    const uint64_t k = turns_to_charge(cpu, turn);
    if (k != 0) {
        psx_cycle_count += k * turn;
        interrupts_count_idle_checks(uint32_t(k));
        s_turns_charged += k;
        ++s_settles;
    }
    s_backoff = 0;
    take(cpu, loop_pc, turn);
}

uint64_t psx_poll_loop_turns_charged() { return s_turns_charged; }
uint64_t psx_poll_loop_settles() { return s_settles; }
