// Native overlay dispatch: the look-up of a guest address among the registered candidates, the
// proof that the candidate's guest bytes are still those it was built from, the native call with
// its cycle, interrupt and escape protocol, and guest writes into code that runs natively.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env_switch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/session_hooks.h"
#include "runtime/core/debug_words.h"
#include "runtime/core/exec_phase.h"
#include "runtime/core/overlay_native_entry.h"
#include "runtime/interp/xprobe.h"
#include "runtime/overlay/overlay_dispatch.h"
#include "runtime/overlay/overlay_lazy.h"
#include "runtime/overlay/overlay_loader_state.h"
#include "runtime/overlay/overlay_native_state.h"
#include "runtime/overlay/overlay_probe.h"
#include "runtime/overlay/overlay_shadow.h"

inline constexpr int32_t kExecPhaseNative = 2;
inline constexpr uint32_t kCdromIrqBit = 1u << 2;
inline constexpr uint32_t kCleanTextFloor = 0x10000;
inline constexpr uint32_t kRestoreResyncStep = 0x80000000;
// Stands for "no check recorded" in s_irq_last_check_cycle, so that the first check under a cycle
// budget passes at whatever cycle it comes.
inline constexpr uint64_t kNoCheckYet = ~uint64_t(0);

// Outcomes the placement probe records.
inline constexpr int32_t kProbeNoCandidate = 0;
inline constexpr int32_t kProbeRanNatively = 2;
inline constexpr int32_t kProbeDeviceTouched = 3;
inline constexpr int32_t kProbeSwitchedOff = 4;
inline constexpr int32_t kProbeDiffGated = 5;

namespace {

// Candidate indexes of the native calls now running, outermost first; s_active_call holds the
// matching saved state at the same depth. Calls nested deeper than kOvlActiveCap still run but are
// not recorded.
int s_active_stack[kOvlActiveCap];
int s_active_depth = 0;
uint64_t s_disp_native = 0, s_disp_interp = 0;

// Per active call: the exception epoch it began in, and what it replaced.
struct ActiveCall {
    uint64_t epoch;
    OverlayFlushFn outer_flush;
    uint32_t outer_inprogress;
    int32_t idle_note_suppress;  // an unwind through an interrupt check must not leave it raised
};
ActiveCall s_active_call[kOvlActiveCap];

// Part of the key of a cached miss. It is kept from being 0, so a zeroed miss record cannot match.
uint32_t s_watched_gen = 1;
uint32_t s_native_block[kOvlBlockCap];
int s_native_block_n = 0;
uint64_t s_native_block_hits = 0;

// Raised by psx_native_bad_entry during a native call and consumed by run_native once that call is
// back.
int g_native_bad_entry = 0;
uint64_t s_bad_entry_count = 0;
uint32_t s_bad_entry_owner = 0, s_bad_entry_pc = 0;

uint32_t s_selfmod = 0, s_selfmod_addr = 0, s_selfmod_size = 0, s_selfmod_pc = 0;

// Smallest distance in guest cycles between two interrupt checks; 0 means no budget. ci_gate and
// post_dispatch_pump share it together with the cycle of the last check.
uint32_t s_irq_budget_cycles = 0;
uint64_t s_irq_last_check_cycle = kNoCheckYet;
int s_irq_suppress_cdrom_only = 0, s_irq_defer_cdrom = 0, s_irq_post_dispatch_pump = 0;
uint64_t s_ci_skip_unit = 0, s_ci_skip_suppressed = 0, s_ci_skip_nothing = 0, s_ci_skip_sr = 0,
         s_ci_skip_no_delivery = 0, s_ci_entered = 0;

uint64_t s_native_calls_total = 0, s_would_run_native = 0, s_gen_fastpath = 0, s_stale_blocked = 0;
uint32_t s_rehashes = 0, s_rehash_miss = 0, s_revalidations = 0, s_invalidations = 0;
uint32_t s_ring_pos = 0;
uint64_t s_ring_seq = 0;

platform::EnvSwitch s_sw_suppress{"PSX_OVERLAY_IRQ_SUPPRESS"};
platform::EnvSwitch s_sw_ratelimit{"PSX_OVERLAY_IRQ_RATELIMIT"};
platform::EnvSwitch s_sw_budget{"PSX_OVERLAY_IRQ_BUDGET"};
platform::EnvSwitch s_sw_no_cdrom{"PSX_OVERLAY_IRQ_NO_CDROM"};
platform::EnvSwitch s_sw_defer_cdrom{"PSX_OVERLAY_IRQ_DEFER_CDROM"};
platform::EnvSwitch s_sw_post_pump{"PSX_OVERLAY_IRQ_POST_PUMP"};
platform::EnvSwitch s_sw_native_off{"PSX_OVERLAY_NATIVE_OFF"};
platform::EnvSwitch s_sw_native_block{"PSX_NATIVE_BLOCK"};
platform::EnvSwitch s_sw_unit_defer{"PSX_OVERLAY_UNIT_DEFER"};

// Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8 and "10" gives 10. Text
// without a number gives 0.
uint32_t parse_number(const std::string& text) { return uint32_t(std::strtoul(text.c_str(), nullptr, 0)); }

bool blocked(uint32_t phys)
{
    for (int i = 0; i < s_native_block_n; ++i)
        if (s_native_block[i] == phys)
            return true;
    return false;
}

// Adds up the write generations of the pages under each range. The sum may wrap, since it is only
// compared for equality with the sum recorded at the last validation.
uint32_t candidate_sum(const OverlayCandidate& c)
{
    uint32_t sum = 0;
    for (int r = 0; r < c.range_count; ++r)
        sum += overlay_watch_pagegen_sum(c.range_start[r], c.range_len[r]);
    return sum;
}

// Text of the game below the overlay region that is not marked dirty. For such an address the
// dispatcher neither consults nor fills the miss cache, and it does not try to load a region.
bool clean_game_text(uint32_t phys)
{
    return phys >= kCleanTextFloor && phys < g_overlay_region_floor && dirty_ram_is_dirty(phys) == 0;
}

// Direct-mapped by word index: two addresses that share a slot overwrite each other, which costs a
// repeated search but cannot give a wrong answer, because miss_hit compares the full address.
OverlayMissRecord& miss_record(uint32_t phys) { return g_ovl->miss[(phys / 4) % kOvlMissCache]; }

bool miss_hit(uint32_t phys)
{
    // A recorded miss holds only while no generation has moved. Dirty code, a write to watched
    // code or a change in the loader each make it void without a walk through the cache.
    const OverlayMissRecord& m = miss_record(phys);
    return m.phys == phys && m.dirty_gen == uint32_t(g_dirty_ram_code_gen) && m.watched_gen == s_watched_gen &&
           m.loader_gen == g_ovs.loader_gen;
}

void miss_note(uint32_t phys) { miss_record(phys) = {phys, uint32_t(g_dirty_ram_code_gen), s_watched_gen, g_ovs.loader_gen}; }

int interp_result()
{
    // Each refusal of an active dispatcher leaves through here, so that the count of interpreted
    // results stays complete; only the return for an inactive cache goes uncounted.
    ++s_disp_interp;
    return 0;
}

int candidate_validate(int ci, bool exact_path);

// Tells whether a candidate may be resumed at an address inside it. The address must lie in one of
// its ranges and its entry must be the lowest range start; validation comes last because it may
// have to hash the ranges.
bool range_candidate_matches(int ci, uint32_t phys)
{
    const OverlayCandidate& c = g_ovl->cand[ci];
    if (c.state == kCandBlacklisted || c.range_count < 1)
        return false;
    bool inside = false;
    uint32_t lowest = c.range_start[0];
    for (int r = 0; r < c.range_count; ++r) {
        // The difference is compared rather than start + length, which could wrap. With start
        // 0x1000 and length 0x100, 0x10FF gives 0xFF and is inside, while 0x1100 gives 0x100 and
        // is not.
        inside |= phys >= c.range_start[r] && phys - c.range_start[r] < c.range_len[r];
        if (c.range_start[r] < lowest)
            lowest = c.range_start[r];
    }
    return inside && c.entry == lowest && candidate_validate(ci, false);
}

bool irq_suppressed_now()
{
    if (s_in_shadow)
        return true;
    // A rate limit of 0 suppresses each check. With a limit of 4, calls 1, 2 and 3 are suppressed
    // and call 4 falls through to the CD-ROM test below. The call counter advances only while
    // suppression is on and the limit is not 0.
    if (s_suppress_irq && (s_irq_ratelimit == 0 || ++s_irq_callcount % s_irq_ratelimit != 0))
        return true;
    // Holds a check back only when the CD-ROM is the sole request; together with another one it
    // goes ahead.
    return s_irq_suppress_cdrom_only && psx_irq_pending_requests() == kCdromIrqBit;
}

// The common gate of both interrupt checks; true when the check goes ahead.
bool ci_gate(CPUState* cpu)
{
    // overlay_loader_call_native raises this depth around a call that has to run as one unit, so
    // no interrupt is taken in the middle of it.
    if (g_call_unit_depth > 0) {
        ++s_ci_skip_unit;
        return false;
    }
    bool suppressed = irq_suppressed_now();
    if (!suppressed && s_irq_budget_cycles != 0) {
        const uint64_t now = psx_get_cycle_count();
        // With a budget of 1000 and the last check at cycle 5000, a check at 5600 is suppressed,
        // and one at 6000 passes and starts the next window. The window starts even if the tests
        // below then find nothing to deliver.
        if (s_irq_last_check_cycle != kNoCheckYet && now - s_irq_last_check_cycle < s_irq_budget_cycles)
            suppressed = true;
        else
            s_irq_last_check_cycle = now;
    }
    if (suppressed) {
        ++s_ci_skip_suppressed;
        ++s_irq_suppressed;
        return false;
    }
    if (psx_irq_pending_requests() == 0) {
        ++s_ci_skip_nothing;
        return false;
    }
    const uint32_t sr = cpu->cop0[kPsxCop0Sr];
    // Both the global interrupt enable and the mask bit of the hardware interrupt line must be set
    // before a request can reach the CPU.
    if ((sr & kSrIec) == 0 || (sr & kSrIm2) == 0) {
        ++s_ci_skip_sr;
        return false;
    }
    if (psx_interrupt_delivery_needed(cpu) == 0) {
        ++s_ci_skip_no_delivery;
        return false;
    }
    ++s_ci_entered;
    return true;
}

// Set while a deferred CD-ROM request is hidden from a check, so that an unwind out of the check
// gives it back instead of losing it.
int s_cdrom_hidden = 0;

// Does nothing unless a request is hidden, so the normal return and both escape fix-ups may call
// it. The bit is ORed in, which keeps requests raised in the meantime.
void restore_hidden_cdrom()
{
    if (s_cdrom_hidden) {
        s_cdrom_hidden = 0;
        i_stat |= kCdromIrqBit;
    }
}

template <typename Check>
void with_cdrom_deferred(Check check)
{
    // A nested check that finds a request already hidden does not hide again and therefore does
    // not restore either; that stays with the check that hid it.
    const bool hide = s_irq_defer_cdrom && (i_stat & kCdromIrqBit) != 0 && !s_cdrom_hidden;
    if (hide) {
        i_stat &= ~kCdromIrqBit;
        s_cdrom_hidden = 1;
    }
    check();
    if (hide)
        restore_hidden_cdrom();
}

// Optional interrupt check after a native call has returned. It does not pass through ci_gate, so
// of the check policies only the cycle budget can hold it back, apart from a shadow run, which
// skips it altogether.
void post_dispatch_pump(CPUState* cpu)
{
    if (!s_irq_post_dispatch_pump || s_in_shadow)
        return;
    if (s_irq_budget_cycles != 0) {
        const uint64_t now = psx_get_cycle_count();
        if (s_irq_last_check_cycle != kNoCheckYet && now - s_irq_last_check_cycle < s_irq_budget_cycles) {
            ++s_irq_suppressed;
            return;
        }
        s_irq_last_check_cycle = now;
    }
    // A nonzero pc is the guest address at which execution continues, so it is given to the check;
    // with 0 there is no such address to give.
    if (cpu->pc != 0)
        psx_check_interrupts_at(cpu, cpu->pc);
    else
        psx_check_interrupts(cpu);
}

void hot_note(uint32_t entry)
{
    // One record per hash slot: an entry that collides takes the slot over and starts again at 1,
    // so a count covers only the time since the entry last took its slot.
    OverlayHotRecord& h = g_ovl->hot[ovl_hash(entry / 4) & (kOvlHot - 1)];
    if (h.entry == entry) {
        ++h.count;
    } else {
        h.entry = entry;
        h.count = 1;
    }
}

// Pops the active calls begun at `epoch` or later, restoring what the outermost of them replaced.
void unwind_active_to_epoch(uint64_t epoch)
{
    bool popped = false;
    OverlayFlushFn flush = s_flush_current;
    // Each pass overwrites the values of the one before, so those of the outermost popped call
    // remain. With epochs 3, 5, 5 and an escape to 5, two calls are popped and the flush that was
    // set when the second one began comes back.
    while (s_active_depth > 0 && s_active_call[s_active_depth - 1].epoch >= epoch) {
        --s_active_depth;
        flush = s_active_call[s_active_depth].outer_flush;
        s_native_inprogress = s_active_call[s_active_depth].outer_inprogress;
        g_idle_note_suppress = s_active_call[s_active_depth].idle_note_suppress;
        popped = true;
    }
    // With nothing popped, a call that still runs keeps its flush; with no active call left there
    // is none to keep.
    ovl_set_flush(popped ? flush : (s_active_depth > 0 ? s_flush_current : nullptr));
}

}  // namespace

void miss_cache_clear()
{
    // May be called before the cache state exists. A zeroed record is a sure miss because
    // s_watched_gen is not 0.
    if (g_ovl != nullptr)
        std::memset(g_ovl->miss, 0, sizeof g_ovl->miss);
}

void dispatch_reset_caches()
{
    miss_cache_clear();
    // Needs g_ovl to be allocated. The candidate index -1 makes a record fail the hit test even if
    // its address and generation happen to match.
    for (OverlayRangeCacheRecord& r : g_ovl->range_cache)
        r = {0, 0, -1};
}

namespace {

// Finds the candidate that contains an address which need not be its entry. The bound on phys also
// keeps the page index below inside range_head.
int overlay_find_by_range(uint32_t phys)
{
    if (!ovl_active() || phys >= kOverlayRamEnd)
        return -1;
    OverlayRangeCacheRecord& rc = g_ovl->range_cache[ovl_hash(phys) & (kOvlRangeCache - 1)];
    // A cached candidate is matched again, since its guest bytes can change without a new range
    // generation. A cached -1 is not a hit, so a failed search is repeated until the miss cache of
    // the dispatcher catches it.
    if (rc.phys == phys && rc.gen == g_ovs.range_gen && rc.cand >= 0 && range_candidate_matches(rc.cand, phys))
        return rc.cand;
    int best = -1;
    const auto consider = [&](int ci) {
        if (!range_candidate_matches(ci, phys))
            return;
        // The highest rank wins, and among equal ranks the highest index, so the result does not
        // depend on the order of the page list.
        if (best < 0 || g_ovl->cand[ci].rank > g_ovl->cand[best].rank ||
            (g_ovl->cand[ci].rank == g_ovl->cand[best].rank && ci > best))
            best = ci;
    };
    // With range_overflow set the page lists are not relied on, and each registered candidate is
    // tried instead.
    if (g_ovs.range_overflow) {
        for (int ci = 0; ci < g_ovs.cand_n; ++ci)
            consider(ci);
    } else {
        for (int ln = g_ovl->range_head[phys >> kOvlPageShift]; ln >= 0; ln = g_ovl->range_links[ln].next)
            consider(g_ovl->range_links[ln].item);
    }
    rc = {phys, g_ovs.range_gen, best};
    return best;
}

// Proves in two stages that the guest bytes match the native code: an unchanged sum of page
// generations repeats the last verdict, and a changed one causes a new hash of the ranges.
// exact_path affects only the revalidation count. A blacklisted candidate is refused before either
// stage.
int candidate_validate(int ci, bool exact_path)
{
    OverlayCandidate& c = g_ovl->cand[ci];
    if (c.state == kCandBlacklisted)
        return 0;
    const uint32_t sum = candidate_sum(c);
    if (sum == c.validated_sum) {
        if (c.state == kCandValid) {
            ++s_gen_fastpath;
            return 1;
        }
        // The pages have not changed since the last hash failed, so hashing them again would only
        // repeat the failure.
        return 0;
    }
    const uint32_t crc = overlay_ranges_crc(c.range_start, c.range_len, c.range_count);
    ++s_rehashes;
    g_ovs.last_crc = crc;
    // Recorded before the outcome is known, so a failed hash is remembered as well as a good one.
    c.validated_sum = sum;
    // A matching CRC is not enough: the delay slots of the ranges must be covered by the hash too,
    // or a changed one could go unnoticed.
    if (crc == c.crc && ranges_delay_slots_hashed(c.range_start, c.range_len, c.range_count)) {
        // valid_count moves only when the state changes. A valid candidate whose page was written
        // but whose bytes are the same just passes.
        if (c.state == kCandStale) {
            c.state = kCandValid;
            ++g_ovs.valid_count;
            if (exact_path)
                ++s_revalidations;
        }
        return 1;
    }
    ++s_rehash_miss;
    if (c.state == kCandValid) {
        ++s_invalidations;
        if (g_ovs.valid_count > 0)
            --g_ovs.valid_count;
    }
    c.state = kCandStale;
    ++s_stale_blocked;
    return 0;
}

// Runs the candidate's function and puts back the state it replaced. Returns 1 when the native
// code ran, or 0 when it reported a bad entry and the interpreter has to take over.
int run_native(CPUState* cpu, int ci, uint32_t ring_addr)
{
    OverlayCandidate& c = g_ovl->cand[ci];
    ++s_native_calls_total;
    // Kept in a local because nested native calls move s_ring_pos before this one returns. The
    // record starts with returned = 0, which stays if the call is unwound instead of returning.
    const uint32_t slot = s_ring_pos;
    g_ovl->ring[slot] = {ring_addr, c.crc, debug_frame_count(), ++s_ring_seq, 0};
    s_ring_pos = (s_ring_pos + 1) % kOvlRing;
    const uint32_t outer_inprogress = s_native_inprogress;
    s_native_inprogress = c.entry;
    if (g_ovs.hot_counting)
        hot_note(c.entry);
    const OverlayFlushFn outer_flush = s_flush_current;
    const bool pushed = s_active_depth < kOvlActiveCap;
    if (pushed) {
        s_active_stack[s_active_depth] = ci;
        // Saved before the native code starts, so that an escape that never comes back to this
        // function can still restore the outer state through unwind_active_to_epoch.
        s_active_call[s_active_depth] = {psx_exception_setjmp_epoch(), outer_flush, outer_inprogress,
                                          g_idle_note_suppress};
        ++s_active_depth;
    }
    ++s_disp_native;
    const int32_t outer_phase = g_exec_phase;
    // The flush of the calling shard runs before control leaves it, and the flush current after
    // the call runs before the outer one is set again; the switch must not come first, or the
    // wrong function would be called.
    if (outer_flush != nullptr)
        outer_flush();
    ovl_set_flush(c.owner < kOvlDllCap ? g_ovl->dll_flush[c.owner] : nullptr);
    g_exec_phase = kExecPhaseNative;
    c.fn(cpu);
    if (s_flush_current != nullptr)
        s_flush_current();
    ovl_set_flush(outer_flush);
    g_exec_phase = outer_phase;
    // Runs while this call is still on the active stack, so an escape out of the interrupt check
    // finds the entry and undoes it.
    post_dispatch_pump(cpu);
    if (pushed && s_active_depth > 0)
        --s_active_depth;
    g_ovl->ring[slot].returned = 1;
    s_native_inprogress = outer_inprogress;
    // The native code did not accept the address. The dispatch is moved from the native count to
    // the interpreted count, and 0 sends the caller to the interpreter.
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        --s_disp_native;
        ++s_disp_interp;
        return 0;
    }
    return 1;
}

}  // namespace

// Tries in turn the miss cache, the candidates registered for exactly this address, in
// continuation mode those that contain it, and then a load of the region. A successful load
// restarts the search; an address that ends without a candidate is noted as a miss.
int overlay_loader_dispatch(CPUState* cpu, uint32_t pc)
{
    if (!ovl_active())
        return 0;
    const uint32_t phys = pc & kOverlayPhysMask;
    const bool clean = clean_game_text(phys);
    if (!clean && miss_hit(phys))
        return interp_result();
    // Allows one load per dispatch, so that a region which loads but brings no match cannot keep
    // the loop going.
    bool loaded = false;
    for (;;) {
        int range_ci = -1;
        const int slot = ovl_idx_find(phys);
        if (slot >= 0) {
            // Several candidates may share an entry address, built from different guest bytes. The
            // first in the chain that validates decides the outcome, even when that outcome is to
            // interpret.
            for (int ci = g_ovl->idx[slot].first; ci >= 0; ci = g_ovl->cand[ci].next) {
                if (!candidate_validate(ci, true))
                    continue;
                OverlayCandidate& c = g_ovl->cand[ci];
                if (c.device_touch)
                    return interp_result();
                // The shadow comparison takes the place of the plain native call for selected
                // code. Without a chosen diff address it stops once a candidate has more than
                // kOvlMaxDiffPasses passes; s_in_shadow keeps a comparison from starting another
                // inside itself.
                if (s_diff_mode && !s_in_shadow && phys > kDirtyRamLowEnd && cand_selected_for_diff(ci) &&
                    (s_diff_addr != 0 || c.diff_passes <= kOvlMaxDiffPasses)) {
                    // No comparison is started inside an exception handler; the code is
                    // interpreted and the case is counted.
                    if (psx_get_in_exception() != 0) {
                        ++s_diffgate_interp;
                        return interp_result();
                    }
                    run_shadow_diff(cpu, ci, pc);
                    return 1;
                }
                const bool block = blocked(c.entry);
                if (!s_native_exec || block) {
                    s_native_block_hits += block ? 1 : 0;
                    ++s_would_run_native;
                    return interp_result();
                }
                // An exact match starts at the candidate's own entry, with pc 0. The range path
                // below passes the guest address in pc instead, since there the call begins inside
                // a candidate.
                cpu->pc = 0;
                return run_native(cpu, ci, c.entry);
            }
            // The address is known but none of its candidates matches RAM; the region may offer
            // one built from the bytes that are there now.
            if (!loaded && !clean && try_load_region(phys)) {
                loaded = true;
                continue;
            }
            // An indexed address does not go on to the range search: with no valid candidate of
            // its own it ends as a miss.
            break;
        }
        if (g_psx_cps_mode != 0) {
            range_ci = overlay_find_by_range(phys);
            if (clean && range_ci < 0)
                return interp_result();
            // The containing candidate touches a device and would be interpreted. If the lazy
            // index lists this very address, its region is loaded first, as it may bring an exact
            // candidate.
            if (!clean && range_ci >= 0 && !loaded && g_ovl->cand[range_ci].device_touch && lazy_has_entry(phys) &&
                try_load_region(phys)) {
                loaded = true;
                continue;
            }
        }
        if (range_ci >= 0) {
            OverlayCandidate& c = g_ovl->cand[range_ci];
            if (c.device_touch) {
                ovl_probe_note(phys, range_ci, kProbeDeviceTouched);
                return interp_result();
            }
            // The candidate now under shadow comparison skips the gates for comparison, native-off
            // and the block list, so that it can resume natively at an inner address.
            if (s_shadow_cand != range_ci) {
                if (s_diff_mode && phys > kDirtyRamLowEnd && cand_selected_for_diff(range_ci) &&
                    (s_diff_addr != 0 || c.diff_passes <= kOvlMaxDiffPasses)) {
                    ovl_probe_note(phys, range_ci, kProbeDiffGated);
                    ++s_diffgate_interp;
                    return interp_result();
                }
                // Here the block list is checked for the candidate's entry and for the address
                // itself, which differ when the call resumes in the middle.
                if (!s_native_exec || blocked(c.entry) || blocked(phys)) {
                    ovl_probe_note(phys, range_ci, kProbeSwitchedOff);
                    ++s_would_run_native;
                    return interp_result();
                }
            }
            ovl_probe_note(phys, range_ci, kProbeRanNatively);
            cpu->pc = pc;
            return run_native(cpu, range_ci, pc);
        }
        if (g_psx_cps_mode != 0)
            ovl_probe_note(phys, -1, kProbeNoCandidate);
        if (!clean && !loaded && try_load_region(phys)) {
            loaded = true;
            continue;
        }
        break;
    }
    // Noted after any load, so the record carries the generations that the finished search ran
    // under.
    if (!clean)
        miss_note(phys);
    return interp_result();
}

// A bitmap test with one bit per instruction word, without validation: 1 does not promise that the
// code will run natively. For 0x1084 the word index is 1057, which is bit 1 of element 33.
int overlay_loader_is_candidate(uint32_t phys)
{
    if (!ovl_active() || phys >= kOverlayRamEnd || (phys & 3) != 0)
        return 0;
    return int((g_ovl->exact_bitmap[(phys >> 2) / 32] >> ((phys >> 2) % 32)) & 1);
}

int overlay_unit_defer_enabled()
{
    // On by default, also when the variable is set but empty. Only a text that begins with 0, N or
    // n turns it off.
    const std::string& v = s_sw_unit_defer.text();
    return !(s_sw_unit_defer.is_set() && !v.empty() && (v[0] == '0' || v[0] == 'N' || v[0] == 'n'));
}

int overlay_loader_call_native(CPUState* cpu, uint32_t target)
{
    if (!ovl_active() || !s_native_exec)
        return 0;
    const uint32_t phys = target & kOverlayPhysMask;
    const int slot = ovl_idx_find(phys);
    // Turns away a target that is neither an indexed entry nor in the lazy index before any
    // snapshot is taken, and without adding to the dispatch counters or the miss cache.
    if ((slot < 0 || g_ovl->idx[slot].first < 0) && !lazy_has_entry(phys))
        return 0;
    uint32_t snap[kOverlayFpRegs];
    const bool fp = overlay_fp_enabled() != 0;
    if (fp)
        overlay_regs_snap(snap, cpu);
    const bool defer = overlay_unit_defer_enabled() != 0;
    const int32_t depth = g_call_unit_depth;
    if (defer)
        ++g_call_unit_depth;
    const int r = overlay_loader_dispatch(cpu, target);
    // The saved depth is written back rather than decremented, because the depth may have been
    // cleared during the call.
    if (defer)
        g_call_unit_depth = depth;
    if (r == 0)
        return 0;
    // Only a call that ran natively is logged, with the registers from before it.
    if (fp)
        overlay_fp_log(target, snap, cpu, 1);
    return r;
}

void overlay_ci_wrapper(CPUState* cpu)
{
    if (ci_gate(cpu))
        with_cdrom_deferred([cpu] { psx_check_interrupts(cpu); });
}

void overlay_ci_at_wrapper(CPUState* cpu, uint32_t target)
{
    if (!ci_gate(cpu))
        return;
    const uint32_t phys = target & kOverlayPhysMask;
    // A target is local when it is the return address or lies in a range of the innermost active
    // candidate. For such a target idle notes are suppressed while the check runs.
    bool local = phys == (cpu->gpr[kPsxRegRa] & kOverlayPhysMask);
    if (!local && s_active_depth > 0) {
        const OverlayCandidate& c = g_ovl->cand[s_active_stack[s_active_depth - 1]];
        for (int r = 0; r < c.range_count && !local; ++r)
            local = phys >= c.range_start[r] && phys - c.range_start[r] < c.range_len[r];
    }
    if (local)
        ++g_idle_note_suppress;
    with_cdrom_deferred([cpu, target] { psx_check_interrupts_at(cpu, target); });
    if (local)
        --g_idle_note_suppress;
}

void overlay_advance_cycles(uint32_t cycles) { psx_advance_cycles(cycles); }

void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t return_address)
{
    dirty_ram_xprobe_call_note(cpu, target, return_address, 0);
    const int32_t phase = g_exec_phase;
    // Marks the callee as compiled code entered from the interpreter for the length of the call.
    // The probe is told before and after, with 0 and 1 as the last argument.
    g_exec_phase = kExecPhaseCompiledFromInterp;
    psx_dispatch_call(cpu, target, return_address);
    g_exec_phase = phase;
    dirty_ram_xprobe_call_note(cpu, target, return_address, 1);
}

void psx_native_bad_entry(CPUState*, uint32_t owner, uint32_t pc)
{
    // Only records the event. The native function still has to return, and run_native then turns
    // the flag into an interpreted result.
    ++s_bad_entry_count;
    s_bad_entry_owner = owner;
    s_bad_entry_pc = pc;
    g_native_bad_entry = 1;
}

void overlay_loader_note_code_write()
{
    // One increment voids the cached misses. After a wrap, old records could match again by
    // chance, so the cache is emptied and 0 is skipped.
    if (++s_watched_gen == 0) {
        miss_cache_clear();
        s_watched_gen = 1;
    }
}

void overlay_loader_active_write_check(uint32_t address, uint32_t size)
{
    if (g_ovl == nullptr || s_active_depth == 0)
        return;
    const uint64_t lo = address & kOverlayPhysMask, hi = lo + size;
    // The whole stack is searched, not just the innermost call: an outer call would later return
    // into native code whose guest bytes have been overwritten.
    for (int d = 0; d < s_active_depth; ++d) {
        const int ci = s_active_stack[d];
        OverlayCandidate& c = g_ovl->cand[ci];
        // Keeps a candidate that is active more than once from being counted again for the same
        // write.
        if (c.state == kCandBlacklisted)
            continue;
        bool overlaps = false;
        for (int r = 0; r < c.range_count && !overlaps; ++r)
            overlaps = lo < uint64_t(c.range_start[r]) + c.range_len[r] && c.range_start[r] < hi;
        // Both intervals are half-open. For a range at 0x1000, a write of 4 bytes at 0xFFE ends at
        // 0x1002 and overlaps; one of 2 bytes ends at 0x1000 and does not. The ends are 64-bit so
        // that they cannot wrap.
        if (!overlaps)
            continue;
        ovl_blacklist(ci);
        ++s_selfmod;
        s_selfmod_addr = address;
        s_selfmod_size = size;
        s_selfmod_pc = g_debug_last_store_pc;
        loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, address);
    }
}

void overlay_loader_resync_validation_after_restore()
{
    if (g_ovl == nullptr)
        return;
    for (int ci = 0; ci < g_ovs.cand_n; ++ci)
        g_ovl->cand[ci].validated_sum += kRestoreResyncStep;
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch)
{
    restore_hidden_cdrom();
    // Must come before the unwind, which replaces s_flush_current with the flush of an outer call.
    if (s_flush_current != nullptr)
        s_flush_current();
    unwind_active_to_epoch(epoch);
    shadow_fix_escape(epoch);
}

void overlay_loader_shadow_scheduler_escape_fixup()
{
    restore_hidden_cdrom();
    if (s_flush_current != nullptr)
        s_flush_current();
    // The scheduler's loop is below every guest call: nothing that was running still runs.
    unwind_active_to_epoch(0);
    shadow_fix_scheduler_escape();
}

// Applies the environment on top of the values it finds; a switch that is not set leaves its value
// alone.
void dispatch_read_switches()
{
    if (s_sw_native_block.is_set()) {
        const std::string& list = s_sw_native_block.text();
        int seeded = 0;
        size_t i = 0;
        while (i < list.size()) {
            while (i < list.size() && (list[i] == ',' || list[i] == ' ' || list[i] == '\t'))
                ++i;
            size_t j = i;
            while (j < list.size() && list[j] != ',' && list[j] != ' ' && list[j] != '\t')
                ++j;
            if (j > i) {
                const uint32_t v = parse_number(list.substr(i, j - i));
                // Zero, which is also the result for unreadable text, and repeated addresses are
                // passed over, so the logged number counts only new entries.
                if (v != 0 && s_native_block_n < kOvlBlockCap && !blocked(v & kOverlayPhysMask)) {
                    overlay_loader_native_block_add(v);
                    ++seeded;
                }
            }
            i = j;
        }
        loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded, seeded == 1 ? "y" : "ies",
                   list.c_str());
    }
    if (s_sw_native_off.on()) {
        s_native_exec = 0;
        loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    // Full suppression wins over a rate limit when both are set.
    if (s_sw_suppress.on_nonempty()) {
        overlay_loader_set_irq_suppress(1, 0);
        loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (s_sw_ratelimit.is_set() && !s_sw_ratelimit.text().empty()) {
        const uint32_t n = parse_number(s_sw_ratelimit.text());
        // 0 is raised to 1 because irq_suppressed_now reads a limit of 0 as full suppression,
        // while 1 lets each check through.
        overlay_loader_set_irq_suppress(1, int(n == 0 ? 1 : n));
        loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", s_irq_ratelimit);
    }
    if (s_sw_budget.is_set() && !s_sw_budget.text().empty()) {
        s_irq_budget_cycles = parse_number(s_sw_budget.text());
        s_irq_last_check_cycle = kNoCheckYet;
        loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
                   s_irq_budget_cycles);
    }
    if (s_sw_no_cdrom.on()) {
        s_irq_suppress_cdrom_only = 1;
        loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (s_sw_defer_cdrom.on()) {
        s_irq_defer_cdrom = 1;
        loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (s_sw_post_pump.on()) {
        s_irq_post_dispatch_pump = 1;
        s_irq_last_check_cycle = kNoCheckYet;
        loader_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
}

void dispatch_reset_all()
{
    // Native execution is on by default, and dispatch_read_switches may turn it off again.
    s_native_exec = 1;
    s_active_depth = 0;
    s_native_inprogress = 0;
    s_disp_native = s_disp_interp = 0;
    s_watched_gen = 1;
    s_native_block_n = 0;
    s_native_block_hits = 0;
    g_native_bad_entry = 0;
    s_bad_entry_count = 0;
    s_selfmod = s_selfmod_addr = s_selfmod_size = s_selfmod_pc = 0;
    s_suppress_irq = 0;
    s_irq_ratelimit = 0;
    s_irq_callcount = s_irq_suppressed = 0;
    s_irq_budget_cycles = 0;
    s_irq_last_check_cycle = kNoCheckYet;
    s_irq_suppress_cdrom_only = s_irq_defer_cdrom = s_irq_post_dispatch_pump = 0;
    s_cdrom_hidden = 0;
    s_ci_skip_unit = s_ci_skip_suppressed = s_ci_skip_nothing = s_ci_skip_sr = s_ci_skip_no_delivery = 0;
    s_ci_entered = 0;
    s_native_calls_total = s_would_run_native = s_gen_fastpath = s_stale_blocked = 0;
    s_rehashes = s_rehash_miss = s_revalidations = s_invalidations = 0;
    s_ring_pos = 0;
    s_ring_seq = 0;
    ovl_set_flush(nullptr);
    for (platform::EnvSwitch* sw : {&s_sw_suppress, &s_sw_ratelimit, &s_sw_budget, &s_sw_no_cdrom, &s_sw_defer_cdrom,
                                    &s_sw_post_pump, &s_sw_native_off, &s_sw_native_block, &s_sw_unit_defer})
        sw->reload();
}

// Switches and read-outs.
int overlay_loader_native_block_add(uint32_t addr)
{
    // Masked first, so that the same physical address given through different segments takes one
    // entry and compares equal to what the dispatcher looks up.
    addr &= kOverlayPhysMask;
    // Tested before the capacity, so adding a listed address to a full list still succeeds.
    if (blocked(addr))
        return s_native_block_n;
    if (s_native_block_n >= kOvlBlockCap)
        return -1;
    s_native_block[s_native_block_n++] = addr;
    return s_native_block_n;
}

void overlay_loader_native_block_clear()
{
    s_native_block_n = 0;
    s_native_block_hits = 0;
}

uint64_t overlay_loader_native_block_hits() { return s_native_block_hits; }

int overlay_loader_native_block_list(uint32_t* out, int cap)
{
    // A null out or a cap of 0 copies nothing and just asks for the count.
    for (int i = 0; out != nullptr && i < s_native_block_n && i < cap; ++i)
        out[i] = s_native_block[i];
    return s_native_block_n;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* nothing, uint64_t* sr,
                                     uint64_t* no_delivery, uint64_t* entered)
{
    // The two arrays are paired by position, so a new counter must go to the same place in both.
    const uint64_t values[] = {s_ci_skip_unit, s_ci_skip_suppressed, s_ci_skip_nothing,
                               s_ci_skip_sr,   s_ci_skip_no_delivery, s_ci_entered};
    uint64_t* outs[] = {unit, suppressed, nothing, sr, no_delivery, entered};
    for (size_t i = 0; i < sizeof outs / sizeof outs[0]; ++i)
        if (outs[i] != nullptr)
            *outs[i] = values[i];
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count)
{
    // Owner and pc describe the latest bad entry, while count covers them all since the last
    // reset.
    if (owner != nullptr)
        *owner = s_bad_entry_owner;
    if (pc != nullptr)
        *pc = s_bad_entry_pc;
    if (count != nullptr)
        *count = s_bad_entry_count;
}

uint32_t overlay_loader_get_inprogress() { return s_native_inprogress; }
int32_t overlay_loader_call_unit_depth() { return g_call_unit_depth; }
void overlay_loader_clear_call_units() { g_call_unit_depth = 0; }

// The values are matched to the fields by position, so their order must follow the struct. The
// shard count is given twice, once for each field that holds it.
void overlay_loader_get_counters(OverlayLoaderCounters* out)
{
    *out = {g_ovs.ndlls,  s_invalidations, g_ovs.no_manifest, s_disp_native, s_disp_interp, s_stale_blocked,
            s_selfmod_pc, s_selfmod_addr,  s_selfmod_size,    g_ovs.ndlls,   s_revalidations};
}

void overlay_loader_crash_view(OverlayLoaderCrashView* out)
{
    out->inprogress = s_native_inprogress;
    out->load_freeze = g_ovs.load_freeze;
    out->resimulating = psx_session_is_resimulating();
    out->active = g_ovs.active.load(std::memory_order_relaxed);
    out->valid_count = g_ovs.valid_count;
    out->registered = g_ovs.cand_n;
    out->regions_checked = g_ovs.nchecked;
    out->last_crc = g_ovs.last_crc;
    out->last_file_found = g_ovs.last_file_found;
    out->loads = g_ovs.ndlls;
    out->invalidations = s_invalidations;
    out->revalidations = s_revalidations;
    out->stale_blocked = s_stale_blocked;
    out->disp_native = s_disp_native;
    out->disp_interp = s_disp_interp;
}

void overlay_loader_get_reload_debug(OverlayLoaderReloadDebug* out)
{
    *out = {g_ovs.valid_count, s_selfmod, g_ovs.cand_n, g_ovs.ndlls, g_ovs.last_crc, s_rehashes, s_rehash_miss,
            g_ovs.last_crc};
}

uint64_t overlay_loader_gen_fastpath() { return s_gen_fastpath; }
// Includes calls that ended as a bad entry, which the count of native dispatches takes back out.
uint64_t overlay_loader_native_calls_total() { return s_native_calls_total; }
// Counts valid matches that were interpreted because native execution was off or the address was
// blocked.
uint64_t overlay_loader_would_run_native() { return s_would_run_native; }
// The slot the next call will use; the latest record is the one before it, modulo kOvlRing.
uint32_t overlay_loader_ring_pos() { return s_ring_pos; }
