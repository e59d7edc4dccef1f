// The shard loader's state and the small helpers its modules share.
#include "runtime/overlay/overlay_loader_state.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/core/session_hooks.h"

OverlayTables* g_ovl = nullptr;
OverlayLoaderState g_ovs;

void loader_log(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(g_ovs.last_msg, sizeof g_ovs.last_msg, fmt, ap);
    va_end(ap);
}

int ovl_loading_blocked() { return g_ovs.load_freeze != 0 || psx_session_is_resimulating() != 0; }

void ovl_checked_clear() { g_ovs.nchecked = 0; }

bool cache_path_equal(const char* a, const char* b)
{
    // A null path equals nothing, not even another null.
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower_sep(*a) != lower_sep(*b))
            return false;
    // The loop stops at the first terminator, so both strings must end here: "a/b" against "a/bc"
    // compares '\0' with 'c' and fails.
    return *a == *b;
}

int ovl_path_loaded(const char* path)
{
    for (int i = 0; i < g_ovs.nloaded; ++i)
        if (cache_path_equal(g_ovl->loaded_paths[i], path))
            return 1;
    return 0;
}

int ovl_idx_find(uint32_t phys)
{
    // Entry 0 marks an empty slot, so address 0 can never be found.
    if (phys == 0)
        return -1;
    uint32_t slot = ovl_hash(phys) & (kOvlIdxSlots - 1);
    for (int n = 0; n < kOvlIdxSlots; ++n, slot = (slot + 1) & (kOvlIdxSlots - 1)) {
        if (g_ovl->idx[slot].entry == phys)
            return int(slot);
        // An empty slot ends the linear probe, so zeroing a used slot would hide entries placed
        // beyond it.
        if (g_ovl->idx[slot].entry == 0)
            return -1;
    }
    return -1;
}

void ovl_exact_mark(uint32_t phys)
{
    // One bit stands for one RAM word: 0x1004 is word 1025, hence element 32, bit 1.
    if (phys < kOverlayRamEnd && (phys & 3) == 0)
        g_ovl->exact_bitmap[(phys >> 2) / 32] |= 1u << ((phys >> 2) % 32);
}

void ovl_blacklist(int ci)
{
    OverlayCandidate& c = g_ovl->cand[ci];
    if (c.state == kCandBlacklisted)
        return;
    // Only a valid candidate is in valid_count, so a stale one leaves it alone.
    if (c.state == kCandValid && g_ovs.valid_count > 0)
        --g_ovs.valid_count;
    c.state = kCandBlacklisted;
}
