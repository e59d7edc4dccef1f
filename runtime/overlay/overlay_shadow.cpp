// The shadow diff: a selected candidate's function runs first in the interpreter, which gives the
// guest its real result, then natively on a copy of the starting state with every memory access,
// instruction-cache event, cycle and GTE side effect replayed from the interpreter's run; the end
// states are compared and a diverging candidate leaves native dispatch. Also the fingerprint log
// of register states around calls.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "platform/env_switch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/disc/crc32.h"
#include "runtime/gte/gte_timeline.h"
#include "runtime/interp/dirty_ram_dispatch.h"
#include "runtime/core/exec_phase.h"
#include "runtime/interp/lockstep.h"
#include "runtime/overlay/overlay_loader_state.h"
#include "runtime/overlay/overlay_native_state.h"
#include "runtime/overlay/overlay_shadow.h"

int s_diff_mode = 0;
// Physical address; 0 lifts the restriction, so every candidate is selected.
uint32_t s_diff_addr = 0;
int s_in_shadow = 0;
// Set only while the native half runs, so that an escape can find the candidate to mark; -1
// otherwise.
int s_shadow_cand = -1;
uint64_t s_diffgate_interp = 0;

namespace {

inline constexpr int32_t kExecPhaseNative = 2;
inline constexpr int32_t kExecPhaseReentered = 3;
// Bounds the resume loop of the native half, so a function that never gets back to its caller
// cannot hang the diff.
inline constexpr int kMaxContinuations = 8192;

// Divergence kinds, in comparison order.
enum DivKind : int32_t {
    kDivNone = 0,
    kDivPc = 1,
    kDivGpr = 2,
    kDivHi = 3,
    kDivLo = 4,
    kDivCop0 = 5,
    kDivGteData = 6,
    kDivGteCtrl = 7,
    kDivMuldivReady = 8,
    kDivGteReady = 9,
    kDivLdCountdown = 10,
    kDivLdSlot = 11,
    kDivLdLast = 12,
    kDivLdPending = 13,
    kDivLdDelay = 14,
    kDivCycles = 15,
    kDivReplay = 16,
    // Reported only when nothing else differed.
    kDivSchedulerBail = 18,
};

// What a diff overrides for its duration. It is kept at file scope, not on the stack of
// run_shadow_diff, because an escape cleanup has to restore it after that frame is gone.
struct Saved {
    int native_exec;
    int suppress;
    int irq_rate;
    uint64_t irq_suppressed;
    int32_t mmio_watch;
    int32_t phase;
    int32_t call_bail;
    uint32_t func_addr;
};

uint64_t s_shadow_epoch = 0;
int s_shadow_scheduler_bail = 0;
// Narrower than s_in_shadow, which covers the interpreter's half as well.
int s_in_native_replay = 0;
Saved s_saved{};
uint64_t s_shadow_calls = 0, s_shadow_divs = 0, s_shadow_skipped_dev = 0;
uint32_t s_shadow_escapes = 0, s_shadow_escapes_native = 0;
int s_sdiv_n = 0;

// The detail registers belong to the first divergence since the last reset; later ones do not
// replace them.
int s_detail_captured = 0;
uint32_t s_detail_addr = 0;
uint32_t s_detail_native[kOverlayFpRegs], s_detail_interp[kOverlayFpRegs];

uint64_t s_fp_seq = 0;
platform::EnvSwitch s_fp_switch{"PSX_OVERLAY_FP_LOG"};
platform::EnvSwitch s_diff_switch{"PSX_OVERLAY_DIFF"};
platform::EnvSwitch s_diff_addr_switch{"PSX_OVERLAY_DIFF_ADDR"};

struct Diff {
    int32_t kind = kDivNone;
    int32_t index = -1;
    uint32_t native = 0, interp = 0;
};

// Returns the first difference in a fixed order, so a wrong register is reported ahead of any
// timing difference it came with. Index is -1 for fields that are not arrays.
Diff compare_states(const CPUState& n, const CPUState& i)
{
    if (n.pc != i.pc)
        return {kDivPc, -1, n.pc, i.pc};
    for (int r = 0; r < kPsxGprCount; ++r)
        if (n.gpr[r] != i.gpr[r])
            return {kDivGpr, r, n.gpr[r], i.gpr[r]};
    if (n.hi != i.hi)
        return {kDivHi, -1, n.hi, i.hi};
    if (n.lo != i.lo)
        return {kDivLo, -1, n.lo, i.lo};
    for (int r = 0; r < kPsxCop0Count; ++r)
        if (n.cop0[r] != i.cop0[r])
            return {kDivCop0, r, n.cop0[r], i.cop0[r]};
    for (int r = 0; r < kPsxGteRegCount; ++r)
        if (n.gte_data[r] != i.gte_data[r])
            return {kDivGteData, r, n.gte_data[r], i.gte_data[r]};
    for (int r = 0; r < kPsxGteRegCount; ++r)
        if (n.gte_ctrl[r] != i.gte_ctrl[r])
            return {kDivGteCtrl, r, n.gte_ctrl[r], i.gte_ctrl[r]};
    if (n.muldiv_ready_cycle != i.muldiv_ready_cycle)
        return {kDivMuldivReady, -1, uint32_t(n.muldiv_ready_cycle), uint32_t(i.muldiv_ready_cycle)};
    if (n.gte_ready_cycle != i.gte_ready_cycle)
        return {kDivGteReady, -1, uint32_t(n.gte_ready_cycle), uint32_t(i.gte_ready_cycle)};
    // The bound is inclusive: one more counter is compared than there are general registers.
    for (int b = 0; b <= kPsxGprCount; ++b)
        if (n.ld_countdown[b] != i.ld_countdown[b])
            return {kDivLdCountdown, b, n.ld_countdown[b], i.ld_countdown[b]};
    if (n.ld_slot != i.ld_slot)
        return {kDivLdSlot, -1, n.ld_slot, i.ld_slot};
    if (n.ld_last_target != i.ld_last_target)
        return {kDivLdLast, -1, n.ld_last_target, i.ld_last_target};
    if (n.ld_pending_target != i.ld_pending_target)
        return {kDivLdPending, -1, n.ld_pending_target, i.ld_pending_target};
    if (n.ld_pending_delay != i.ld_pending_delay)
        return {kDivLdDelay, -1, uint32_t(n.ld_pending_delay), uint32_t(i.ld_pending_delay)};
    return {};
}

void save_debug_values()
{
    int rate = 0;
    // Has to be read before the first overlay_loader_set_irq_suppress of the diff, which zeroes
    // the count.
    overlay_loader_get_irq_suppress(nullptr, &rate, &s_saved.irq_suppressed);
    s_saved.irq_rate = rate;
    s_saved.mmio_watch = g_shadow_mmio_watch;
    s_saved.phase = g_exec_phase;
    s_saved.call_bail = g_psx_call_bail;
    s_saved.func_addr = g_debug_current_func_addr;
}

void restore_debug_values()
{
    g_shadow_mmio_watch = s_saved.mmio_watch;
    g_exec_phase = s_saved.phase;
    g_psx_call_bail = s_saved.call_bail;
    g_debug_current_func_addr = s_saved.func_addr;
}

void restore_switches()
{
    overlay_loader_set_native_exec(s_saved.native_exec);
    overlay_loader_set_irq_suppress(s_saved.suppress, s_saved.irq_rate);
    // Comes last because the setter above clears the suppressed count.
    overlay_loader_restore_irq_suppressed(s_saved.irq_suppressed);
}

void record_divergence(const OverlayCandidate& c, const Diff& d, uint64_t cyc_native, uint64_t cyc_interp,
                       uint32_t recorded, uint32_t replayed, uint32_t tkind, uint32_t tpc, uint32_t taddr,
                       uint32_t texp, uint32_t tact)
{
    if (s_sdiv_n >= kOvlShadowRecords)
        return;
    int same = 0;
    for (int i = 0; i < s_sdiv_n; ++i)
        same += g_ovl->sdiv[i].entry == c.entry ? 1 : 0;
    // At most 16 records per entry, so one function that keeps diverging cannot fill all 512. The
    // divergence total in s_shadow_divs still counts those dropped here.
    if (same >= kOvlShadowPerEntry)
        return;
    OverlayShadowDivergence& r = g_ovl->sdiv[s_sdiv_n++];
    r = {};
    r.seq = s_shadow_calls;
    r.entry = c.entry;
    r.kind = d.kind;
    r.index = d.index;
    r.cycles_native = cyc_native;
    r.cycles_interp = cyc_interp;
    r.recorded_ops = recorded;
    r.replayed_ops = replayed;
    r.trace_kind = tkind;
    r.trace_pc = tpc;
    r.trace_addr = taddr;
    r.trace_expected = texp;
    r.trace_actual = tact;
    r.reg = d.kind == kDivGpr ? d.index : -1;
    r.native_value = d.native;
    r.interp_value = d.interp;
    r.hi_flag = d.kind == kDivHi;
    r.lo_flag = d.kind == kDivLo;
    // RAM is not compared directly, so the offset stays -1 and both RAM values stay 0.
    r.ram_off = -1;
}

void capture_detail(uint32_t entry, const CPUState& n, const CPUState& i)
{
    if (s_detail_captured)
        return;
    s_detail_captured = 1;
    s_detail_addr = entry;
    overlay_regs_snap(s_detail_native, &n);
    overlay_regs_snap(s_detail_interp, &i);
}

void end_shadow()
{
    s_in_shadow = 0;
    overlay_loader_set_native_exec(s_saved.native_exec);
    overlay_loader_set_irq_suppress(s_saved.suppress, s_saved.irq_rate);
    overlay_loader_restore_irq_suppressed(s_saved.irq_suppressed);
}

// Register 0 is left out. The rest are packed low byte first, which makes the CRC independent of
// the host's byte order.
uint32_t regs_crc(const uint32_t* regs)
{
    uint8_t bytes[(kOverlayFpRegs - 1) * 4];
    for (int r = 1; r < kOverlayFpRegs; ++r)
        for (int b = 0; b < 4; ++b)
            bytes[(r - 1) * 4 + b] = uint8_t(regs[r] >> (8 * b));
    return crc32_compute(bytes, sizeof bytes);
}

}  // namespace

// Selects a candidate that starts at the diff address, covers it, or shares bytes with another
// candidate that starts there. With address 0x10000 and a candidate there covering 0x200 bytes,
// one at 0x10100 of 0x40 bytes does not hold the address but is selected, as 0x10000 < 0x10140 and
// 0x10100 < 0x10200.
int cand_selected_for_diff(int ci)
{
    if (s_diff_addr == 0)
        return 1;
    const OverlayCandidate& c = g_ovl->cand[ci];
    const uint32_t a = s_diff_addr;
    const auto inside = [](const OverlayCandidate& k, uint32_t x) {
        for (int r = 0; r < k.range_count; ++r)
            if (x >= k.range_start[r] && x - k.range_start[r] < k.range_len[r])
                return true;
        return false;
    };
    if (c.entry == a || inside(c, a))
        return 1;
    for (int o = 0; o < g_ovs.cand_n; ++o) {
        const OverlayCandidate& k = g_ovl->cand[o];
        if (o == ci || k.entry != a)
            continue;
        for (int r = 0; r < k.range_count; ++r)
            for (int q = 0; q < c.range_count; ++q)
                if (k.range_start[r] < c.range_start[q] + c.range_len[q] &&
                    c.range_start[q] < k.range_start[r] + k.range_len[r])
                    return 1;
    }
    return 0;
}

// Whatever the verdict, *cpu ends with the interpreter's result; the native half works on a copy.
// Each normal return passes through end_shadow, while a jump out of either half is tidied up by
// shadow_cleanup_after_escape instead.
void run_shadow_diff(CPUState* cpu, int ci, uint32_t pc)
{
    OverlayCandidate& c = g_ovl->cand[ci];
    s_in_shadow = 1;
    // Stamps the run, so that shadow_fix_escape can tell whether an unwinding jump abandons it.
    s_shadow_epoch = psx_exception_setjmp_epoch();
    s_saved.native_exec = overlay_loader_native_exec();
    int suppress = 0;
    overlay_loader_get_irq_suppress(&suppress, nullptr, nullptr);
    s_saved.suppress = suppress;
    save_debug_values();
    overlay_loader_set_irq_suppress(1, 0);
    // The native half reaches the candidate by calling c.fn directly, so it does not need this
    // switch.
    overlay_loader_set_native_exec(0);
    // Taken before the interpreter changes anything; the native half must begin from the same
    // registers.
    const CPUState start = *cpu;
    s_shadow_scheduler_bail = 0;
    const uint64_t start_cycle = psx_get_cycle_count();
    // Read now because the function may overwrite the return-address register while it runs.
    const uint32_t ret = cpu->gpr[kPsxRegRa];

    const bool icache_ok = psx_icache_shadow_record_begin() != 0;
    if (!icache_ok || !ls_shadow_record_begin()) {
        // Without both recorders there is nothing to replay, but the guest still needs its result.
        // The call runs once and counts as skipped, leaving diff_passes as it was.
        dirty_ram_dispatch(cpu, pc, ret);
        ++s_shadow_calls;
        ++s_shadow_skipped_dev;
        psx_icache_shadow_abort();
        end_shadow();
        return;
    }
    g_shadow_mmio_watch = 1;
    // Any change in this count during the run means that a device was touched, and such a run gets
    // no verdict.
    const uint64_t mmio_before = g_shadow_mmio_hits;
    dirty_ram_dispatch(cpu, pc, ret);
    g_shadow_mmio_watch = s_saved.mmio_watch;
    uint32_t recorded = 0;
    int saw_exception = 0;
    const bool recorded_ok = ls_shadow_record_end(&recorded, &saw_exception) != 0;
    ++s_shadow_calls;
    // The reference for the comparison, copied once the guest's result is complete.
    const CPUState interp_end = *cpu;
    const uint64_t interp_cycles = psx_get_cycle_count() - start_cycle;
    // The result already in *cpu stands in this case too; only the native half is dropped.
    if (!recorded_ok || saw_exception != 0 || g_shadow_mmio_hits != mmio_before) {
        ++s_shadow_skipped_dev;
        psx_icache_shadow_abort();
        end_shadow();
        return;
    }

    CPUState copy = start;
    Diff diff;
    uint64_t native_cycles = 0;
    uint32_t replayed = 0, tkind = 0, tpc = 0, taddr = 0, texp = 0, tact = 0;
    // Each replay starts only if the one before it did, so the failure branch can end just those
    // that are running. If the cycle replay fails to start, for instance, only the
    // instruction-cache replay is ended and the memory replay aborted.
    const bool ls_on = ls_shadow_replay_begin() != 0;
    const bool ic_on = ls_on && psx_icache_shadow_replay_begin() != 0;
    const bool cyc_on = ic_on && psx_cycle_replay_begin(start_cycle) != 0;
    const bool gte_on = cyc_on && gte_replay_side_effects_begin() != 0;
    if (!gte_on) {
        if (cyc_on)
            psx_cycle_replay_end();
        if (ic_on)
            psx_icache_shadow_replay_end();
        if (ls_on)
            ls_shadow_abort();
        psx_icache_shadow_abort();
        restore_debug_values();
        // A replay that cannot start is treated as a divergence, not as a skip, although the
        // native function never ran.
        diff.kind = kDivReplay;
    } else {
        s_shadow_cand = ci;
        s_in_native_replay = 1;
        const OverlayFlushFn outer = s_flush_current;
        if (outer != nullptr)
            outer();
        // An owner beyond the library table has no flush, which also removes the store hook for
        // this call.
        ovl_set_flush(c.owner < kOvlDllCap ? g_ovl->dll_flush[c.owner] : nullptr);
        g_exec_phase = kExecPhaseNative;
        c.fn(&copy);
        // Work still pending in the candidate's library has to land before the replays end and the
        // states are compared.
        if (s_flush_current != nullptr)
            s_flush_current();
        ovl_set_flush(outer);
        g_exec_phase = s_saved.phase;
        // A nonzero pc means the function left before finishing, so it is resumed until pc is 0, a
        // bail is raised or it reaches the caller. Addresses are masked first, so different
        // aliases of the return address match.
        for (int n = 0; n < kMaxContinuations && copy.pc != 0 && g_psx_call_bail == 0 &&
                        (copy.pc & kOverlayPhysMask) != (ret & kOverlayPhysMask);
             ++n) {
            const uint32_t resume = copy.pc;
            // Cleared beforehand, so a dispatch that leaves pc alone ends the loop instead of
            // repeating the same address.
            copy.pc = 0;
            g_exec_phase = kExecPhaseReentered;
            psx_dispatch_call(&copy, resume, ret);
            g_exec_phase = s_saved.phase;
        }
        s_shadow_cand = -1;
        s_in_native_replay = 0;
        gte_replay_side_effects_end();
        // The replay's end value is an absolute cycle, so the start is subtracted to match
        // interp_cycles.
        native_cycles = psx_cycle_replay_end() - start_cycle;
        psx_icache_shadow_replay_end();
        uint32_t index = 0;
        const bool matched = ls_shadow_replay_end(&index, &tkind, &tpc, &taddr, &texp, &tact) != 0;
        replayed = index;
        psx_icache_shadow_abort();
        // Also undoes the g_psx_call_bail that a thread switch raised during the replay;
        // s_shadow_scheduler_bail still remembers it.
        restore_debug_values();
        // Once the replayed trace has parted from the recorded one, the end states say little, so
        // the mismatch itself is reported.
        if (!matched)
            diff.kind = kDivReplay;
        else
            diff = compare_states(copy, interp_end);
        // Cycles are checked last, on otherwise equal states: 120 native against 118 interpreted
        // gives kind 15 with those two values. The test uses all 64 bits, the record only the low
        // 32.
        if (diff.kind == kDivNone && native_cycles != interp_cycles)
            diff = {kDivCycles, -1, uint32_t(native_cycles), uint32_t(interp_cycles)};
    }
    const bool bail = s_shadow_scheduler_bail != 0;
    if (diff.kind == kDivNone && bail)
        diff.kind = kDivSchedulerBail;
    if (diff.kind == kDivNone) {
        // The count stops at 32, the first value above kOvlMaxDiffPasses, so it cannot wrap round
        // to look untested.
        if (c.diff_passes <= kOvlMaxDiffPasses)
            ++c.diff_passes;
    } else {
        ++s_shadow_divs;
        // One divergence discards all earlier passes.
        c.diff_passes = 0;
        c.device_touch = 1;
        // What differed first, for whoever reads the loader's last message; a blacklisting says more.
        loader_log("shadow divergence 0x%08X kind %d index %d native 0x%08X interp 0x%08X", c.entry, diff.kind,
                   diff.index, diff.native, diff.interp);
        // Only a scheduler bail blacklists here, even if another kind was reported first. Other
        // divergences leave the candidate's state unchanged and set device_touch.
        if (bail) {
            ovl_blacklist(ci);
            loader_log("blacklist shadow scheduler divergence 0x%08X", c.entry);
        }
        capture_detail(c.entry, copy, interp_end);
        record_divergence(c, diff, native_cycles, interp_cycles, recorded, replayed, tkind, tpc, taddr, texp, tact);
    }
    end_shadow();
}

// Claims a thread switch asked for during the native half by returning 1. The raised bail stops
// the resume loop, and the flag makes the verdict a divergence. Outside that half it returns 0 and
// changes nothing.
int overlay_loader_shadow_native_thread_switch_bail()
{
    if (!s_in_native_replay)
        return 0;
    g_psx_call_bail = 1;
    s_shadow_scheduler_bail = 1;
    return 1;
}

namespace {

// Does what the rest of run_shadow_diff would have done when a jump skipped it. The jump may come
// from either half, so all replays and recordings are closed without asking which were open.
void shadow_cleanup_after_escape()
{
    // An escape from the interpreter's half finds -1 here and leaves the candidate's record alone.
    if (s_shadow_cand >= 0) {
        g_ovl->cand[s_shadow_cand].diff_passes = 0;
        g_ovl->cand[s_shadow_cand].device_touch = 1;
    }
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    ++s_shadow_escapes;
    // Tested before the flag is cleared below, since only the native half needs this extra step.
    if (s_in_native_replay) {
        ++s_shadow_escapes_native;
        gte_precision_speculative_end();
    }
    s_in_shadow = 0;
    s_in_native_replay = 0;
    s_shadow_cand = -1;
    restore_debug_values();
    restore_switches();
}

}  // namespace

void shadow_fix_escape(uint64_t epoch)
{
    // Cleans up only a run that began at or after the given epoch. A run stamped 5 is ended for
    // epoch 5 but left alone for epoch 6, because it is older than what is being unwound.
    if (s_in_shadow && s_shadow_epoch >= epoch)
        shadow_cleanup_after_escape();
}

void shadow_fix_scheduler_escape()
{
    // No epoch is checked: a scheduler escape ends whichever diff is in progress.
    if (s_in_shadow)
        shadow_cleanup_after_escape();
}

int overlay_loader_set_diff_mode(int on) { return s_diff_mode = on != 0 ? 1 : 0; }
int overlay_loader_diff_mode() { return s_diff_mode; }
void overlay_loader_set_diff_addr(uint32_t addr) { s_diff_addr = addr & kOverlayPhysMask; }

// Can only switch the diff on; an unset variable leaves the present mode and address as they are.
void shadow_read_switches()
{
    if (s_diff_switch.on_nonempty()) {
        s_diff_mode = 1;
        loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (s_diff_addr_switch.is_set() && !s_diff_addr_switch.text().empty()) {
        // Base 0 accepts 0x-prefixed hexadecimal, octal with a leading 0, and decimal. Text that
        // is not a number gives 0, which means no restriction.
        s_diff_addr = uint32_t(std::strtoul(s_diff_addr_switch.text().c_str(), nullptr, 0)) & kOverlayPhysMask;
        loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s_diff_addr);
    }
}

// Old records stay in the tables, but the zeroed counts hide them. The environment is re-read
// without being applied, so shadow_read_switches has to run afterwards for the diff variables to
// take effect.
void shadow_reset_all()
{
    s_diff_mode = 0;
    s_diff_addr = 0;
    s_in_shadow = 0;
    s_shadow_cand = -1;
    s_in_native_replay = 0;
    s_diffgate_interp = 0;
    s_shadow_calls = s_shadow_divs = s_shadow_skipped_dev = 0;
    s_shadow_escapes = s_shadow_escapes_native = 0;
    s_sdiv_n = 0;
    s_detail_captured = 0;
    s_detail_addr = 0;
    s_fp_seq = 0;
    for (platform::EnvSwitch* sw : {&s_fp_switch, &s_diff_switch, &s_diff_addr_switch})
        sw->reload();
}

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* detail_entry)
{
    if (calls != nullptr)
        *calls = s_shadow_calls;
    if (divergences != nullptr)
        *divergences = s_shadow_divs;
    if (detail_entry != nullptr)
        *detail_entry = s_detail_captured ? s_detail_addr : 0;
}

int overlay_shadow_records(const OverlayShadowDivergence** records)
{
    *records = g_ovl != nullptr ? g_ovl->sdiv : nullptr;
    // The number of usable records from the start of the array; the pointer leads into the live
    // table, which later divergences extend.
    return s_sdiv_n;
}

void overlay_shadow_counters(OverlayShadowCounters* out)
{
    *out = {s_shadow_calls, s_shadow_divs, s_shadow_skipped_dev, s_diffgate_interp,
            s_in_shadow,    s_shadow_escapes, s_shadow_escapes_native};
}

int overlay_shadow_detail(uint32_t* entry, const uint32_t** native, const uint32_t** interp)
{
    *entry = s_detail_addr;
    *native = s_detail_native;
    *interp = s_detail_interp;
    // All three outputs are set regardless, so 0 here tells the caller that no divergence was
    // captured.
    return s_detail_captured;
}

// Fingerprints.
int overlay_fp_enabled() { return s_fp_switch.on_nonempty() ? 1 : 0; }

// The snapshot needs room for two values beyond the general registers: hi, then lo.
void overlay_regs_snap(uint32_t* snapshot, const CPUState* cpu)
{
    for (int r = 0; r < kPsxGprCount; ++r)
        snapshot[r] = cpu->gpr[r];
    snapshot[kPsxGprCount] = cpu->hi;
    snapshot[kPsxGprCount + 1] = cpu->lo;
}

uint32_t overlay_regs_crc(const CPUState* cpu)
{
    uint32_t regs[kOverlayFpRegs];
    overlay_regs_snap(regs, cpu);
    return regs_crc(regs);
}

// Input is a snapshot taken by the caller before the call, with kOverlayFpRegs values; cpu holds
// the state after it.
void overlay_fp_log(uint32_t pc, const uint32_t* input, const CPUState* cpu, int native)
{
    if (g_ovl == nullptr)
        return;
    const uint64_t seq = s_fp_seq++;
    // The ring keeps the latest 65536 calls: number 65536 lands on slot 0 and replaces the first.
    OverlayFingerprintEntry& e = g_ovl->fp[seq % kOvlFpRing];
    e.seq = seq;
    e.cycle = psx_get_cycle_count();
    e.addr = pc & kOverlayPhysMask;
    e.native = native;
    std::memcpy(e.in_regs, input, sizeof e.in_regs);
    overlay_regs_snap(e.out_regs, cpu);
    e.in_crc = regs_crc(e.in_regs);
    e.out_crc = regs_crc(e.out_regs);
}

int overlay_loader_write_fp_file(const char* path)
{
    if (path == nullptr)
        return -1;
    // Entries are written oldest first. After 65540 calls, n is 65536 and the first one written is
    // number 4, from slot 4.
    const uint64_t n = s_fp_seq < uint64_t(kOvlFpRing) ? s_fp_seq : uint64_t(kOvlFpRing);
    std::string text = "[";
    char piece[64];
    for (uint64_t k = 0; k < n && g_ovl != nullptr; ++k) {
        const OverlayFingerprintEntry& e = g_ovl->fp[(s_fp_seq - n + k) % kOvlFpRing];
        char head[256];
        std::snprintf(head, sizeof head,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                      "\"native\":%d,\"in_regs\":[",
                      k == 0 ? "" : ",\n", static_cast<unsigned long long>(e.seq),
                      static_cast<unsigned long long>(e.cycle), e.addr, e.in_crc, e.out_crc, e.native);
        text += head;
        for (int r = 0; r < kOverlayFpRegs; ++r) {
            std::snprintf(piece, sizeof piece, "%s\"0x%08X\"", r == 0 ? "" : ",", e.in_regs[r]);
            text += piece;
        }
        text += "],\"out_regs\":[";
        for (int r = 0; r < kOverlayFpRegs; ++r) {
            std::snprintf(piece, sizeof piece, "%s\"0x%08X\"", r == 0 ? "" : ",", e.out_regs[r]);
            text += piece;
        }
        text += "]}";
    }
    text += "]\n";
    std::string error;
    // The text is handed over in one piece. The result is the number of entries, so 0 is a
    // successful write of an empty list and -1 a failure.
    return platform::write_file_atomic(path, std::string_view(text), &error) ? int(n) : -1;
}
