// The cycle watch and the dirty-address break: the hook that looks at each PC it is given, records
// arrivals at the watch's anchor (or the cycles from the anchor to its end) and fires the break once
// at the first PC of its range.
#include "runtime/core/psx_cycles.h"
#include "runtime/diag/debug_server_internal.h"

namespace {

inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;

void cyc_watch_hit(DbgCycWatch& w, uint32_t pc, uint64_t cycles)
{
    if (w.hits >= kDbgCycWatchHitsCap) {
        w.armed = 0;
        return;
    }
    w.list[w.hits] = {uint32_t(w.hits), pc, cycles};
    ++w.hits;
    if (w.hits >= w.max_hits)
        w.armed = 0;
}

void cyc_watch_look(DbgCycWatch& w, uint32_t pc)
{
    const uint32_t phys = pc & kPhysMask;
    const uint64_t now = psx_get_cycle_count();
    if (phys == w.last_phys && now == w.last_cycle)
        return;
    w.last_phys = phys;
    w.last_cycle = now;
    if (w.end_phys == 0) {
        if (phys == w.anchor_phys)
            cyc_watch_hit(w, phys, now);
        return;
    }
    if (phys == w.anchor_phys) {
        w.in_region = 1;
        w.region_start = now;
    } else if (phys == w.end_phys && w.in_region) {
        w.in_region = 0;
        cyc_watch_hit(w, phys, now - w.region_start);
    }
}

}  // namespace

int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState* cpu)
{
    if (g_dbg_cyc_watch.armed)
        cyc_watch_look(g_dbg_cyc_watch, pc);
    DbgDirtyBreak& b = g_dbg_dirty_break;
    if (!b.active || pc < b.lo || pc >= b.hi)
        return 0;
    ++b.hits;
    b.active = 0;
    b.target = pc;
    b.a0 = cpu != nullptr ? cpu->gpr[4] : 0;
    b.a1 = cpu != nullptr ? cpu->gpr[5] : 0;
    b.a2 = cpu != nullptr ? cpu->gpr[6] : 0;
    b.a3 = cpu != nullptr ? cpu->gpr[7] : 0;
    b.ra = cpu != nullptr ? cpu->gpr[kPsxRegRa] : 0;
    b.sp = cpu != nullptr ? cpu->gpr[kPsxRegSp] : 0;
    b.frame = s_frame_count;
    return 1;
}
