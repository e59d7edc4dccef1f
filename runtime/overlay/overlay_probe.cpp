// The placement probe's record, kept at one guest address.
#include "runtime/overlay/overlay_probe.h"

#include "runtime/overlay/overlay_loader_state.h"

namespace {

// The probe's values before any look-up was made at its address.
inline constexpr int32_t kProbeNoCandidate = -2;
inline constexpr int32_t kProbeUnknown = -1;

struct CpsProbe {
    uint32_t pc = 0;
    uint64_t count = 0;
    uint32_t chosen_addr = 0;
    int32_t ci = kProbeNoCandidate, nranges = kProbeUnknown, in_range = kProbeUnknown, crc = kProbeUnknown;
    int32_t outcome = kProbeUnknown;
};
CpsProbe s_probe;

}  // namespace

void ovl_probe_note(uint32_t phys, int ci, int32_t outcome)
{
    // A pc of 0 means that no probe is set, so look-ups of address 0 are not recorded.
    if (s_probe.pc == 0 || s_probe.pc != phys)
        return;
    ++s_probe.count;
    s_probe.ci = ci;
    s_probe.outcome = outcome;
    int in_range = 0;
    for (int k = 0; k < g_ovs.cand_n; ++k) {
        const OverlayCandidate& c = g_ovl->cand[k];
        // Stale candidates still count as covering the address; only blacklisted ones are left
        // out.
        if (c.state == kCandBlacklisted)
            continue;
        for (int r = 0; r < c.range_count; ++r)
            if (phys >= c.range_start[r] && phys - c.range_start[r] < c.range_len[r]) {
                // Subtracting the start before comparing avoids overflow in start + length. The
                // break counts a candidate once even when several of its ranges hold the address.
                ++in_range;
                break;
            }
    }
    s_probe.in_range = in_range;
    // When nothing was chosen, the address, range count and CRC result keep the values of the last
    // look-up that did choose a candidate.
    if (ci >= 0) {
        const OverlayCandidate& c = g_ovl->cand[ci];
        s_probe.chosen_addr = c.entry;
        s_probe.nranges = c.range_count;
        // Compares RAM as it is at this look-up with the candidate's stored CRC, so code
        // overwritten since then shows as 0.
        s_probe.crc = ovl_live_crc(c) == c.crc ? 1 : 0;
    }
}

void overlay_loader_cps_probe_set(uint32_t addr)
{
    s_probe = CpsProbe{};
    // The outcome starts at 0 instead of unknown, while ci stays -2 until the first look-up, which
    // tells "not looked up yet" from -1, "nothing chosen".
    s_probe.outcome = 0;
    s_probe.pc = addr & kOverlayPhysMask;
}

void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* chosen_addr, int32_t* ci,
                                  int32_t* chosen_nranges, int32_t* cands_in_range, int32_t* crc_matched,
                                  int32_t* outcome)
{
    if (pc != nullptr)
        *pc = s_probe.pc;
    if (count != nullptr)
        *count = s_probe.count;
    if (chosen_addr != nullptr)
        *chosen_addr = s_probe.chosen_addr;
    if (ci != nullptr)
        *ci = s_probe.ci;
    if (chosen_nranges != nullptr)
        *chosen_nranges = s_probe.nranges;
    if (cands_in_range != nullptr)
        *cands_in_range = s_probe.in_range;
    if (crc_matched != nullptr)
        *crc_matched = s_probe.crc;
    if (outcome != nullptr)
        *outcome = s_probe.outcome;
}
