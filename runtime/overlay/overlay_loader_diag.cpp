/*
 * Turns the overlay loader's state into plain counters and JSON text for diagnostics. g_ovs holds
 * counters and table sizes; g_ovl points to the tables and may be null, in which case the dumps
 * that walk those tables write their frame without rows. Each dump wraps the caller's buffer in a
 * Dump, appends a head, rows and a tail, and returns the length kept. Checksums of live memory are
 * computed while dumping, so the same record can read differently from one dump to the next.
 * Taking the hot entry also clears the hot counts, so that call is not a passive read.
 */
#include "runtime/overlay/overlay_loader_diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/core/dirty_ram.h"
#include "runtime/overlay/overlay_lazy.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_loader_state.h"

namespace {

// The margins are the bytes that must be left, terminator included, before a loop starts another
// record. A loop that finds fewer stops there and goes on to the closing brackets.
inline constexpr size_t kShadowMargin = 200;
// A ring record takes at most 120 characters, with both 64-bit numbers at 20 digits and the int at
// 11; the closing "]}" and the terminator bring that to 123. Raise this when a field is added.
inline constexpr size_t kRingMargin = 140;
inline constexpr size_t kCandidateMargin = 160;
// Larger than kCandidateMargin because these objects also carry index and device_touch.
inline constexpr size_t kCandidateAtMargin = 180;
inline constexpr size_t kLazyMargin = 320;

// Indexed by register number, so the order must stay that of the register file in the captured
// states.
const char* const kRegNames[kPsxGprCount] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                             "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                             "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Text appended into a caller's buffer; len counts what was written.
struct Dump {
    char* buf;
    size_t size;
    size_t len = 0;

    // Once the buffer is full, further calls do nothing, so callers can append without checking. A
    // null or empty buffer is accepted and yields length 0. The format attribute lets the compiler
    // check arguments against the format string.
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (buf == nullptr || size == 0 || len + 1 >= size)
            return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length the whole text needed, not what fitted, so len is clamped
        // to the terminator's position. With size 100 and len 90, a text of 20 characters gives
        // 110, hence len becomes 99 and the next add returns at once.
        if (n > 0)
            len = len + size_t(n) < size ? len + size_t(n) : size - 1;
    }
    size_t remaining() const { return size > len ? size - len : 0; }
    int done() const { return int(len); }
};

// Adds up the page generations of all the candidate's ranges as they are now, wrapping at 32 bits.
// The dump prints it as gen beside the stored val_gen so that the two can be compared.
uint32_t current_sum(const OverlayCandidate& c)
{
    uint32_t sum = 0;
    for (int r = 0; r < c.range_count; ++r)
        sum += overlay_watch_pagegen_sum(c.range_start[r], c.range_len[r]);
    return sum;
}

// Appends one candidate as a JSON object without a leading comma; the caller writes the separator.
// It reads g_ovl unchecked, so callers test the pointer and the index first.
void candidate_object(Dump& d, int ci, bool with_index)
{
    const OverlayCandidate& c = g_ovl->cand[ci];
    // Taken once, so that the printed live value and the match flag come from the same reading.
    const uint32_t live = ovl_live_crc(c);
    if (with_index)
        d.add("{\"index\":%d,", ci);
    else
        d.add("{");
    d.add("\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
          "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u",
          c.entry, c.state, c.range_count, c.crc, live, live == c.crc ? 1 : 0, c.validated_sum, current_sum(c),
          c.owner, c.diff_passes);
    if (with_index)
        d.add(",\"device_touch\":%d", c.device_touch);
    d.add("}");
}

}  // namespace

// Filled by position, so the order here must follow the struct's declaration. nchecked goes in
// twice, as regions_checked and as the length of the checked array. The array and the strings are
// handed out as pointers, not copied, so a caller that keeps them must allow for later changes.
void overlay_loader_get_status(OverlayLoaderStatus* out)
{
    *out = OverlayLoaderStatus{overlay_loader_active(), g_ovs.valid_count, g_ovs.nchecked, g_ovs.last_file_found,
                               g_ovs.cache_root,        g_ovs.game_id,     g_ovs.last_crc, g_ovs.nchecked,
                               g_ovs.checked};
}

// Reading leaves the timings as they are, unlike the hot counts below.
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us)
{
    if (total_us != nullptr)
        *total_us = g_ovs.load_total_us;
    if (max_us != nullptr)
        *max_us = g_ovs.load_max_us;
    if (last_us != nullptr)
        *last_us = g_ovs.load_last_us;
}

// Reports the entry with the highest count, then zeroes all counts, so each call covers the time
// since the previous one. A result of 0 and 0 means that counting is off, the tables are absent or
// nothing was counted.
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count)
{
    uint32_t best_entry = 0;
    uint64_t best = 0;
    if (g_ovs.hot_counting && g_ovl != nullptr) {
        for (OverlayHotRecord& h : g_ovl->hot) {
            // The strict comparison keeps the first of equal counts: 5, 9, 9 picks the second
            // record.
            if (h.count > best) {
                best = h.count;
                best_entry = h.entry;
            }
        }
        // Runs even if both output pointers are null, so such a call simply restarts the counting.
        for (OverlayHotRecord& h : g_ovl->hot)
            h.count = 0;
    }
    if (entry != nullptr)
        *entry = best_entry;
    if (count != nullptr)
        *count = best;
}

int overlay_loader_range_link_count() { return g_ovs.range_link_n; }
int overlay_loader_range_index_overflow() { return g_ovs.range_overflow; }
int overlay_loader_lazy_manifest_count() { return g_ovs.lazy_n; }
int overlay_loader_lazy_manifest_overflow() { return g_ovs.lazy_overflow; }
uint64_t overlay_loader_candidate_overflow() { return g_ovs.cand_overflow; }
uint64_t overlay_loader_pair_aliases() { return g_ovs.pair_aliases; }

int overlay_loader_dump_native_ring(char* buf, size_t size)
{
    Dump d{buf, size};
    d.add("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":%u,\"recent\":[",
          overlay_loader_native_exec(), static_cast<unsigned long long>(overlay_loader_native_calls_total()),
          static_cast<unsigned long long>(overlay_loader_would_run_native()), overlay_loader_native_inprogress());
    const uint32_t pos = overlay_loader_ring_pos();
    for (int k = 1; g_ovl != nullptr && k <= kOvlRing && d.remaining() >= kRingMargin; ++k) {
        // Walks backwards from the newest entry. Adding the ring size before subtracting keeps the
        // unsigned index from wrapping below zero: in a ring of 8 with pos 0, k = 1 reads slot 7
        // and k = 2 slot 6.
        const OverlayNativeRingEntry& e = g_ovl->ring[(pos + kOvlRing - uint32_t(k)) % kOvlRing];
        // A sequence number of 0 marks a slot not yet written, and the older slots behind it are
        // then unwritten too.
        if (e.seq == 0)
            break;
        d.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%llu,\"seq\":%llu,\"returned\":%d}", k == 1 ? "" : ",",
              e.addr, e.crc, static_cast<unsigned long long>(e.frame), static_cast<unsigned long long>(e.seq),
              e.returned);
    }
    d.add("]}");
    return d.done();
}

int overlay_loader_dump_shadow(char* buf, size_t size)
{
    OverlayShadowCounters s{};
    overlay_shadow_counters(&s);
    Dump d{buf, size};
    d.add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
          "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,"
          "\"records\":[",
          overlay_loader_diff_mode(), static_cast<unsigned long long>(s.calls),
          static_cast<unsigned long long>(s.divergences), static_cast<unsigned long long>(s.skipped_device),
          static_cast<unsigned long long>(s.interior_gated), s.in_shadow, overlay_loader_native_exec(), s.escapes,
          s.escapes_native);
    const OverlayShadowDivergence* recs = nullptr;
    const int n = overlay_shadow_records(&recs);
    for (int i = 0; i < n && d.remaining() >= kShadowMargin; ++i) {
        const OverlayShadowDivergence& r = recs[i];
        d.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
              "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
              "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
              "\"replay_ops\":%u,\"trace_kind\":%u,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
              "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
              i == 0 ? "" : ",", static_cast<unsigned long long>(r.seq), r.entry, r.kind, r.index, r.reg,
              r.native_value, r.interp_value, r.hi_flag, r.lo_flag, static_cast<long long>(r.ram_off), r.ram_native,
              r.ram_interp, static_cast<unsigned long long>(r.cycles_native),
              static_cast<unsigned long long>(r.cycles_interp), r.recorded_ops, r.replayed_ops, r.trace_kind,
              r.trace_pc, r.trace_addr, r.trace_expected, r.trace_actual);
    }
    d.add("]}");
    return d.done();
}

// Lists just the general registers whose two values differ, while hi and lo are printed even when
// equal. Without a capture, regs is empty and hi and lo read as zero.
int overlay_loader_dump_shadow_detail(char* buf, size_t size)
{
    uint32_t entry = 0;
    const uint32_t* native = nullptr;
    const uint32_t* interp = nullptr;
    const int captured = overlay_shadow_detail(&entry, &native, &interp);
    Dump d{buf, size};
    d.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", captured, entry);
    bool first = true;
    for (int r = 0; captured && r < kPsxGprCount; ++r) {
        if (native[r] == interp[r])
            continue;
        d.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",", r,
              kRegNames[r], native[r], interp[r]);
        first = false;
    }
    // Stands in for the captured arrays, whose pointers may still be null without a capture. Both
    // arrays hold the general registers first, then hi at kPsxGprCount and lo right after it.
    const uint32_t zero[kOverlayFpRegs] = {};
    const uint32_t* n = captured ? native : zero;
    const uint32_t* i = captured ? interp : zero;
    d.add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
          n[kPsxGprCount], i[kPsxGprCount], n[kPsxGprCount + 1], i[kPsxGprCount + 1]);
    return d.done();
}

int overlay_loader_dump_candidates(char* buf, size_t size)
{
    Dump d{buf, size};
    d.add("[");
    for (int ci = 0; g_ovl != nullptr && ci < g_ovs.cand_n && d.remaining() >= kCandidateMargin; ++ci) {
        d.add("%s", ci == 0 ? "" : ",");
        candidate_object(d, ci, false);
    }
    d.add("]");
    return d.done();
}

// Selects by exact entry address; a pc inside a candidate's range but not at its entry finds
// nothing. Several candidates can share an entry, and each gets its own object.
int overlay_loader_dump_candidates_at(uint32_t pc, char* buf, size_t size)
{
    const uint32_t phys = pc & kOverlayPhysMask;
    Dump d{buf, size};
    d.add("[");
    bool first = true;
    for (int ci = 0; g_ovl != nullptr && ci < g_ovs.cand_n && d.remaining() >= kCandidateAtMargin; ++ci) {
        // The stored entry is compared unmasked, so candidates must be registered with physical
        // addresses.
        if (g_ovl->cand[ci].entry != phys)
            continue;
        d.add("%s", first ? "" : ",");
        candidate_object(d, ci, true);
        first = false;
    }
    d.add("]");
    return d.done();
}

// Lists the manifest records whose entry is at pc, each with its shard's file and whether that is
// loaded. Here ci is the row in the cache table, not a candidate index as in the candidate dump.
int overlay_loader_dump_lazy_at(uint32_t pc, char* buf, size_t size)
{
    const uint32_t phys = pc & kOverlayPhysMask;
    Dump d{buf, size};
    d.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", g_ovl != nullptr ? ovl_derive_region(phys) : 0);
    bool first = true;
    for (int li = 0; g_ovl != nullptr && li < g_ovs.lazy_n && d.remaining() >= kLazyMargin; ++li) {
        const OverlayLazyRecord& rec = g_ovl->lazy[li];
        const OverlayManifestEntry& m = rec.man;
        // Manifest entries are masked before comparing, unlike candidate entries, so either form
        // of address matches.
        if ((m.entry & kOverlayPhysMask) != phys)
            continue;
        const OverlayCacheEntry& row = g_ovl->cache[rec.row];
        // Cuts the path down to the file name; a path without a slash is printed whole.
        const char* file = std::strrchr(row.path, '/');
        const uint32_t live = overlay_ranges_crc(m.range_start, m.range_len, m.range_count);
        bool contains = (m.entry & kOverlayPhysMask) == phys;
        for (int r = 0; r < m.range_count && !contains; ++r) {
            const uint32_t s = m.range_start[r] & kOverlayPhysMask;
            contains = phys >= s && phys - s < m.range_len[r];
        }
        d.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,"
              "\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
              first ? "" : ",", li, rec.row, row.region, file != nullptr ? file + 1 : row.path, row.manifest_count,
              row.lazy_count, ovl_path_loaded(row.path), m.crc, live, live == m.crc ? 1 : 0, contains ? 1 : 0);
        first = false;
    }
    d.add("]}");
    return d.done();
}
