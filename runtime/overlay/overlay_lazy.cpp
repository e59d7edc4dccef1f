// The lazy manifest index: every function of every indexed shard, so that a shard is loaded only
// when the dispatcher meets an address it could serve and its guarded bytes match RAM.
#include "runtime/overlay/overlay_lazy.h"

#include <cstring>

#include "runtime/core/dirty_ram.h"
#include "runtime/overlay/overlay_loader_state.h"

// try_load_region passes a null module, which makes the loader open the library itself.
int (*g_lazy_load_shard)(const char* path, OverlayLibrary* module) = nullptr;

namespace {

inline constexpr uint32_t kLowRegionTop = 0xFFFF;
inline constexpr uint32_t kGameTextPage = 16;  // 0x10000
inline constexpr int kPageBitsPerWord = 32;

// The entry is masked first, so the guest address and its physical form share a bucket. Taking the
// low bits with kOvlLazyBuckets - 1 reaches every bucket only while that number is a power of two.
uint32_t lazy_bucket_of(uint32_t entry) { return ovl_hash(entry & kOverlayPhysMask) & (kOvlLazyBuckets - 1); }

bool page_dirty(uint32_t page)
{
    // Page 37, for example, is bit 5 of word 1.
    return ((dirty_ram_get_bitmap_word(page / kPageBitsPerWord) >> (page % kPageBitsPerWord)) & 1) != 0;
}

// Takes a masked pc. The entry address counts as contained even when no range covers it.
bool record_contains(const OverlayManifestEntry& m, uint32_t pc)
{
    if ((m.entry & kOverlayPhysMask) == pc)
        return true;
    for (int r = 0; r < m.range_count; ++r) {
        const uint32_t s = m.range_start[r] & kOverlayPhysMask;
        // Subtracting after the first test avoids forming s + length, which could wrap.
        if (pc >= s && pc - s < m.range_len[r])
            return true;
    }
    return false;
}

// Tells whether RAM now holds the bytes that the record was built from. The answer is kept in
// state (0 match, 1 mismatch) together with the page-generation sum it was found under, so the
// ranges are hashed again only after that sum has changed.
int lazy_man_matches(OverlayLazyRecord* rec)
{
    OverlayManifestEntry& m = rec->man;
    if (!man_structurally_valid(&m)) {
        rec->state = 1;
        return 0;
    }
    // The sum may wrap; it is compared for equality and nothing else.
    uint32_t sum = 0;
    for (int r = 0; r < m.range_count; ++r)
        sum += overlay_watch_pagegen_sum(m.range_start[r] & kOverlayPhysMask, m.range_len[r]);
    if (rec->state != kLazyUnchecked && sum == rec->last_sum)
        return rec->state == 0 ? 1 : 0;
    const uint32_t crc = overlay_ranges_crc(m.range_start, m.range_len, m.range_count);
    rec->last_sum = sum;
    g_ovs.last_crc = crc;
    // An equal CRC is not enough: the ranges must also pass the delay-slot test.
    const bool ok = crc == m.crc && ranges_delay_slots_hashed(m.range_start, m.range_len, m.range_count);
    rec->state = ok ? 0 : 1;
    return ok ? 1 : 0;
}

// Tests the cheap conditions first and leaves lazy_man_matches, which may hash RAM, to the end.
// With require_region false, a shard of another region can qualify as well.
bool lazy_is_loadable(int li, uint32_t region, uint32_t pc, bool require_region)
{
    if (li < 0 || li >= g_ovs.lazy_n)
        return false;
    OverlayLazyRecord& rec = g_ovl->lazy[li];
    if (rec.row < 0 || rec.row >= g_ovs.cache_n)
        return false;
    const OverlayCacheEntry& row = g_ovl->cache[rec.row];
    if ((require_region && row.region != region) || row.load_failed || row.suppressed || ovl_path_loaded(row.path))
        return false;
    return record_contains(rec.man, pc) && lazy_man_matches(&rec);
}

bool bundle_complete_and_matching(int row)
{
    const OverlayCacheEntry& e = g_ovl->cache[row];
    // lazy_index_shard skips invalid entries and stops when its table is full, so a shard with 10
    // manifest entries and 9 indexed ones can never count as complete: the tenth would go
    // unchecked.
    if (e.manifest_count <= 0 || e.manifest_count != e.lazy_count)
        return false;
    for (int li = g_ovl->lazy_bundle[row]; li >= 0; li = g_ovl->lazy[li].next_in_bundle)
        if (!lazy_man_matches(&g_ovl->lazy[li]))
            return false;
    return true;
}

// The fixed order between two shards: rank, then last-write time, then the greater path.
bool row_better(int a, int b)
{
    // A negative b means that nothing has been chosen yet, so the first row offered wins.
    if (b < 0)
        return true;
    const OverlayCacheEntry& x = g_ovl->cache[a];
    const OverlayCacheEntry& y = g_ovl->cache[b];
    if (x.rank != y.rank)
        return x.rank > y.rank;
    if (x.mtime != y.mtime)
        return x.mtime > y.mtime;
    return std::strcmp(x.path, y.path) > 0;
}

// Drops the library that warming had opened for this row. The load itself opens its own handle, so
// the warm one is surplus after a success and after a failure alike.
void release_warm_handle(int row)
{
    OverlayWarmSlot& slot = g_ovl->warm[row];
    if (slot.state.load() != kWarmLoaded)
        return;
    OverlayLibrary* lib = slot.module.exchange(nullptr);
    slot.state.store(kWarmIdle);
    psx_overlay_posix_library_close(lib);
}

// Keeps a list of distinct regions; once it is full, further regions are not noted.
void checked_note(uint32_t region)
{
    for (int i = 0; i < g_ovs.nchecked; ++i)
        if (g_ovs.checked[i] == region)
            return;
    if (g_ovs.nchecked < kOvlCheckedCap)
        g_ovs.checked[g_ovs.nchecked++] = region;
}

}  // namespace

// Must run before shards are indexed. The lists are linked by index and end at -1, so zeroed heads
// would all point at record 0. The records themselves need no wiping, as the counts decide which
// are in use.
void lazy_index_clear()
{
    g_ovs.lazy_n = 0;
    g_ovs.lazy_link_n = 0;
    g_ovs.lazy_overflow = 0;
    for (int& h : g_ovl->lazy_bucket)
        h = -1;
    for (int& h : g_ovl->lazy_bundle)
        h = -1;
    for (int p = 0; p < kOvlPages; ++p)
        g_ovl->lazy_page_head[p] = g_ovl->lazy_page_tail[p] = -1;
}

// Copies each usable entry into a record and links that record three ways: by entry bucket, by
// shard, and by each RAM page its ranges touch. The caller may free the entries afterwards.
// lazy_count must be 0 on entry, as it is counted up here.
int lazy_index_shard(int row, const OverlayManifestEntry* entries, int count)
{
    OverlayCacheEntry& e = g_ovl->cache[row];
    for (int k = 0; k < count; ++k) {
        const OverlayManifestEntry& m = entries[k];
        if (m.valid == 0 || m.range_count < 1)
            continue;
        if (g_ovs.lazy_n >= kOvlLazyCap) {
            // Records added so far stay in use, but lazy_count now falls short of the manifest
            // count, so the shard is not treated as a complete bundle.
            g_ovs.lazy_overflow = 1;
            return 0;
        }
        const int li = g_ovs.lazy_n++;
        OverlayLazyRecord& rec = g_ovl->lazy[li];
        rec.row = row;
        rec.man = m;
        rec.last_sum = 0;
        rec.state = kLazyUnchecked;
        const uint32_t b = lazy_bucket_of(m.entry);
        rec.next_in_bucket = g_ovl->lazy_bucket[b];
        g_ovl->lazy_bucket[b] = li;
        rec.next_in_bundle = g_ovl->lazy_bundle[row];
        g_ovl->lazy_bundle[row] = li;
        ++e.lazy_count;
        // Two ranges of one function can share a page; this keeps the record from being linked
        // there twice.
        bool linked[kOvlPages] = {};
        for (int r = 0; r < m.range_count; ++r) {
            const uint32_t s = m.range_start[r] & kOverlayPhysMask;
            overlay_watch_set_range(s, m.range_len[r]);
            if (s >= kOverlayRamEnd)
                continue;
            // The addition is done in 64 bits so that it cannot wrap, and the -1 gives the last
            // byte covered. With 0x1000-byte pages, start 0x10FF0 and length 0x20 end at 0x1100F,
            // so pages 16 and 17 are linked.
            uint32_t last = uint32_t((uint64_t(s) + m.range_len[r] - 1) >> kOvlPageShift);
            if (last >= uint32_t(kOvlPages))
                last = kOvlPages - 1;
            for (uint32_t p = s >> kOvlPageShift; p <= last; ++p) {
                if (linked[p])
                    continue;
                if (g_ovs.lazy_link_n >= kOvlLazyLinkCap) {
                    g_ovs.lazy_overflow = 1;
                    return 0;
                }
                linked[p] = true;
                const int ln = g_ovs.lazy_link_n++;
                g_ovl->lazy_links[ln] = {li, -1};
                // Appending at the tail keeps a page's links in the order of indexing.
                if (g_ovl->lazy_page_tail[p] >= 0)
                    g_ovl->lazy_links[g_ovl->lazy_page_tail[p]].next = ln;
                else
                    g_ovl->lazy_page_head[p] = ln;
                g_ovl->lazy_page_tail[p] = ln;
            }
        }
    }
    return 1;
}

// Answers from the addresses alone: a hit does not mean that the bytes match RAM or that the shard
// can be loaded. phys must already be masked.
int lazy_has_entry(uint32_t phys)
{
    if (g_ovl == nullptr)
        return 0;
    for (int li = g_ovl->lazy_bucket[lazy_bucket_of(phys)]; li >= 0; li = g_ovl->lazy[li].next_in_bucket)
        if ((g_ovl->lazy[li].man.entry & kOverlayPhysMask) == phys)
            return 1;
    return 0;
}

// Walks back from the page of pc while the page before it is dirty. For pc 0x13450 with pages 17
// and 18 dirty and 16 clean, the walk goes 19, 18, 17 and returns 0x11000. The page of pc itself
// is not tested.
uint32_t ovl_derive_region(uint32_t pc)
{
    const uint32_t pc_page = (pc & kOverlayPhysMask) >> kOvlPageShift;
    uint32_t floor_page = 0;
    if (pc > kLowRegionTop) {
        floor_page = g_overlay_region_floor >> kOvlPageShift;
        // A configured floor above pc cannot bound a downward walk, so the fixed start page serves
        // instead.
        if (pc_page < floor_page)
            floor_page = kGameTextPage;
    }
    uint32_t page = pc_page < uint32_t(kOvlPages) ? pc_page : kOvlPages - 1;
    while (page > floor_page && page_dirty(page - 1))
        --page;
    return page << kOvlPageShift;
}

// Picks the best shard for a masked pc and loads it. "exact" is the best shard of the derived
// region with a matching function; "bundle" is the best shard, of any region in the first pass,
// whose functions all match RAM.
int try_load_region(uint32_t pc)
{
    if (ovl_loading_blocked())
        return 0;
    const uint32_t region = ovl_derive_region(pc);
    checked_note(region);
    // A failed load marks its row, which takes it out of the next attempt, so the following one
    // falls to the next best shard.
    for (int attempt = 0; attempt < g_ovs.cache_n; ++attempt) {
        int exact = -1, bundle = -1;
        for (int li = g_ovl->lazy_bucket[lazy_bucket_of(pc)]; li >= 0; li = g_ovl->lazy[li].next_in_bucket) {
            const OverlayLazyRecord& rec = g_ovl->lazy[li];
            if ((rec.man.entry & kOverlayPhysMask) != pc || !lazy_is_loadable(li, region, pc, false))
                continue;
            if (g_ovl->cache[rec.row].region == region && row_better(rec.row, exact))
                exact = rec.row;
            // The bundle test comes last because it may hash the ranges of a whole shard.
            if (row_better(rec.row, bundle) && bundle_complete_and_matching(rec.row))
                bundle = rec.row;
        }
        // With no function of this region starting at pc, look for one that holds pc inside its
        // ranges. Here the region must agree.
        if (exact < 0 && pc < kOverlayRamEnd) {
            for (int ln = g_ovl->lazy_page_head[pc >> kOvlPageShift]; ln >= 0; ln = g_ovl->lazy_links[ln].next) {
                const int li = g_ovl->lazy_links[ln].item;
                const OverlayLazyRecord& rec = g_ovl->lazy[li];
                if ((rec.man.entry & kOverlayPhysMask) == pc || !lazy_is_loadable(li, region, pc, true))
                    continue;
                if (row_better(rec.row, exact))
                    exact = rec.row;
                if (row_better(rec.row, bundle) && bundle_complete_and_matching(rec.row))
                    bundle = rec.row;
            }
        }
        if (exact < 0 && bundle < 0)
            return 0;
        // When both exist the bundle wins, equal ranks included; the exact shard is preferred only
        // if its rank is higher.
        int chosen = exact < 0 ? bundle : bundle < 0 ? exact : bundle;
        if (exact >= 0 && bundle >= 0 && g_ovl->cache[exact].rank > g_ovl->cache[bundle].rank)
            chosen = exact;
        OverlayCacheEntry& row = g_ovl->cache[chosen];
        if (row.load_failed || row.suppressed || ovl_path_loaded(row.path) || row.manifest_count == 0)
            continue;
        int queued = kWarmQueued;
        // A warm-up still waiting in the queue is cancelled, since the load happens here. In any
        // other state the exchange changes nothing.
        g_ovl->warm[chosen].state.compare_exchange_strong(queued, kWarmCancelled);
        g_ovs.last_file_found = 1;
        const int result = g_lazy_load_shard(row.path, nullptr);
        if (result > 0) {
            release_warm_handle(chosen);
            return 1;
        }
        // Reached for -1 as well as 0: a duplicate of a loaded pair adds no candidates, so the
        // search goes on with other rows.
        row.load_failed = 1;
        release_warm_handle(chosen);
    }
    return 0;
}

// Asks whether an indexed shard of this region and CRC fits RAM completely. It hashes the ranges
// directly and not through lazy_man_matches, so the cached state of the records does not change.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t crc)
{
    if (g_ovl == nullptr)
        return 0;
    for (int row = 0; row < g_ovs.cache_n; ++row) {
        const OverlayCacheEntry& e = g_ovl->cache[row];
        if (!e.has_manifest || e.load_failed || e.region != region || e.region_crc != crc || e.manifest_count <= 0 ||
            e.manifest_count != e.lazy_count)
            continue;
        bool all = true;
        for (int li = g_ovl->lazy_bundle[row]; li >= 0 && all; li = g_ovl->lazy[li].next_in_bundle) {
            const OverlayManifestEntry& m = g_ovl->lazy[li].man;
            all = overlay_ranges_crc(m.range_start, m.range_len, m.range_count) == m.crc &&
                  ranges_delay_slots_hashed(m.range_start, m.range_len, m.range_count);
        }
        if (all)
            return 1;
    }
    return 0;
}
