/*
 * Finds compiled overlay shards in the cache folders, checks them against their manifests and
 * registers their functions as native candidates for guest addresses. Initialisation reserves the
 * tables, scans the gcc and tcc folders, fills the lazy index and loads the BIOS-resident shards;
 * later shards arrive through try_load_region, or through prepare followed by commit for a newly
 * published file. All these ways meet in load_one_dll, which owns the library from then on and
 * either keeps it in the tables or closes it. Counters and settings live in g_ovs and the large
 * tables in g_ovl, which is null until initialisation.
 */
#include "runtime/overlay/overlay_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/atomic_file.h"
#include "platform/env_switch.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/session_hooks.h"
#include "runtime/hle/data_shard_folder.h"
#include "runtime/interp/overlay_entry_hooks.h"
#include "runtime/overlay/overlay_lazy.h"
#include "runtime/overlay/overlay_loader_state.h"
#include "runtime/overlay/overlay_services.h"
#include "runtime/overlay/overlay_shadow.h"
#include "runtime/overlay/overlay_warm.h"

namespace {

inline constexpr uint64_t kUsPerSecond = 1000000;
// Function exports: "func_" and the entry as eight hex digits.
inline constexpr const char* kFuncExportPrefix = "func_";
// Must stay equal to the length of kFuncExportPrefix; the parsing of export names below relies on
// it.
inline constexpr size_t kFuncPrefixLen = 5;
inline constexpr size_t kFuncExportLen = kFuncPrefixLen + kOverlayHexField;
inline constexpr uint64_t kNsPerUs = 1000;

platform::EnvSwitch s_perf_diag{"PSX_RUNTIME_PERF_DIAG"};
platform::EnvSwitch s_inventory{"PSX_OVERLAY_CACHE_INVENTORY"};

// Guards the canonical cache root, which the publish-prepare thread may also need.
std::mutex s_root_lock;

uint64_t now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock does not jump when the system time is set, so differences between two
    // readings are true durations.
    return uint64_t(ts.tv_sec) * kUsPerSecond + uint64_t(ts.tv_nsec) / kNsPerUs;
}

// Text that is too long is cut but still terminated, and null becomes an empty string.
void copy_text(char* out, size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// Matches whole path components only: "/cache/gcc/x" contains "gcc", "/cache/gcc13/x" does not.
// Just the path goes through lower_sep, so word must be given in lower case.
bool path_component_eq(const char* path, const char* word)
{
    const size_t wl = std::strlen(word);
    const char* p = path;
    while (*p != '\0') {
        const char* end = p;
        while (*end != '\0' && *end != '/' && *end != '\\')
            ++end;
        if (size_t(end - p) == wl) {
            bool same = true;
            for (size_t i = 0; i < wl && same; ++i)
                same = lower_sep(p[i]) == word[i];
            if (same)
                return true;
        }
        p = *end != '\0' ? end + 1 : end;
    }
    return false;
}

// Used for a shard that has no cache row. A path with both names ranks as gcc, one with neither as
// 0.
uint8_t rank_of_path(const char* path)
{
    return path_component_eq(path, "gcc") ? kOvlRankGcc : path_component_eq(path, "tcc") ? kOvlRankTcc : 0;
}

int cache_find_path(const char* path)
{
    for (int i = 0; i < g_ovs.cache_n; ++i)
        if (cache_path_equal(g_ovl->cache[i].path, path))
            return i;
    return -1;
}

// The canonical cache root, computed once under its lock (at initialisation, or by the first
// publication when the folder did not exist then).
bool canonical_root_known(bool report = true)
{
    std::lock_guard<std::mutex> hold(s_root_lock);
    if (g_ovs.canonical_known)
        return true;
    // A failure is not remembered, so the next call tries again; the folder may have been created
    // by then.
    if (!overlay_path_canonicalize(g_ovs.cache_root, g_ovs.canonical_root, sizeof g_ovs.canonical_root)) {
        if (report)
            loader_log("publication rejected: cache root %s does not canonicalize", g_ovs.cache_root);
        return false;
    }
    g_ovs.canonical_known = 1;
    return true;
}

// Tells whether path lies below the canonical root. Root "/a/cache" accepts "/a/cache/x" but
// neither "/a/cache2/x" nor the root itself, because a separator must follow. The path must be
// canonical already, since ".." would be compared as plain text.
bool cache_path_has_root(const char* path)
{
    const char* root = g_ovs.canonical_root;
    size_t n = std::strlen(root);
    while (n > 0 && (root[n - 1] == '/' || root[n - 1] == '\\'))
        --n;
    // The root was nothing but separators, that is the top folder, so any absolute path lies below
    // it.
    if (n == 0)
        return path[0] == '/' || path[0] == '\\';
    // Testing for the terminator first stops the loop on a path shorter than the root.
    for (size_t i = 0; i < n; ++i)
        if (path[i] == '\0' || lower_sep(path[i]) != lower_sep(root[i]))
            return false;
    return path[n] == '/' || path[n] == '\\';
}

const char* file_name_of(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// The folder name carries everything a shard must agree on with this build, so shards made for
// another configuration sit in a folder that is not scanned. A config hash of 0x1A appears as
// "gc0000001a".
std::string tag_text()
{
    char tag[64];
    std::snprintf(tag, sizeof tag, "cg%d_%08x_gc%08x_f%u", kOverlayContractVersion, kOverlayCodegenIdentity,
                  g_ovs.config_hash, kOverlayFlavour);
    return tag;
}

// Needs the root, game id and config hash in g_ovs, so initialisation sets them before the first
// scan.
std::string backend_folder(const char* backend)
{
    return std::string(g_ovs.cache_root) + "/" + g_ovs.game_id + "/" + backend + "/" + kOverlayArchAbi + "/" +
           tag_text();
}

// The manifest lies beside the shard under the same name with another extension. A path without
// the shard extension comes back unchanged.
std::string manifest_path_of(const char* path)
{
    std::string m(path);
    if (m.size() >= kOverlayShardExtLen && m.compare(m.size() - kOverlayShardExtLen, kOverlayShardExtLen,
                                                     kOverlayShardExt) == 0)
        m.replace(m.size() - kOverlayShardExtLen, kOverlayShardExtLen, kOverlayManifestExt);
    return m;
}

struct ScanContext {
    const char* folder;
    uint8_t rank;
    // Set when the index runs full, so the message is logged once per folder and not for each
    // further file.
    bool full;
};

void scan_visit(const OverlayDirItem& item, void* user)
{
    auto* ctx = static_cast<ScanContext*>(user);
    // The null outputs make this a pure test of the name's form; the values are read further down.
    if (ctx->full || !psx_overlay_cache_name_parse(item.name, nullptr, nullptr))
        return;
    if (g_ovs.cache_n >= kOvlCacheIdxCap) {
        loader_log("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will run "
                   "interpreted. Raise CACHE_IDX_CAP.",
                   kOvlCacheIdxCap, ctx->folder);
        ctx->full = true;
        return;
    }
    char path[kOvlPathMax];
    // A cut-off path would name a different file, so such an entry is passed over.
    if (std::snprintf(path, sizeof path, "%s/%s", ctx->folder, item.name) >= int(sizeof path))
        return;
    // A rescan meets known files again. Their rows are left alone here, so flags such as
    // load_failed and suppressed survive.
    if (cache_find_path(path) >= 0)
        return;
    OverlayCacheEntry& e = g_ovl->cache[g_ovs.cache_n];
    std::memset(&e, 0, sizeof e);
    psx_overlay_cache_name_parse(item.name, &e.region, &e.region_crc);
    e.mtime = item.mtime_ns;
    e.rank = ctx->rank;
    copy_text(e.path, sizeof e.path, path);
    e.bios_resident = cache_path_is_bios_resident(path);
    // Counted only after the row is filled.
    ++g_ovs.cache_n;
}

void scan_one_cache_dir(const std::string& folder, uint8_t rank)
{
    ScanContext ctx{folder.c_str(), rank, false};
    psx_overlay_posix_scan_cache_dir(folder.c_str(), scan_visit, &ctx);
}

// Loads the shard just to ask for its ABI number. 0 stands both for a library that does not load
// and for one without the export.
uint32_t abi_of(const char* path)
{
    OverlayLibrary* lib = psx_overlay_posix_library_open(path, -1, nullptr);
    if (lib == nullptr)
        return 0;
    auto* abi = reinterpret_cast<uint32_t (*)()>(psx_overlay_posix_library_symbol(lib, "overlay_abi"));
    const uint32_t v = abi != nullptr ? abi() : 0;
    psx_overlay_posix_library_close(lib);
    return v;
}

// Drops the rows of this folder whose shard reports another ABI. It has to open each library, so a
// folder in which all passed gets a marker file named after the ABI, and later scans skip it.
void abi_preflight_sweep(const std::string& folder)
{
    char marker[kOvlPathMax + 32];
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", folder.c_str(), kOverlayAbi);
    struct stat st;
    if (stat(marker, &st) == 0 || stat(folder.c_str(), &st) != 0)
        return;
    int kept = 0, rejected = 0;
    for (int i = 0; i < g_ovs.cache_n;) {
        OverlayCacheEntry& e = g_ovl->cache[i];
        // The folder part keeps its trailing separator, which is why it is compared with folder +
        // "/".
        const std::string dir(e.path, size_t(file_name_of(e.path) - e.path));
        if (dir != folder + "/") {
            ++i;
            continue;
        }
        if (abi_of(e.path) == kOverlayAbi) {
            ++kept;
            ++i;
            continue;
        }
        ++rejected;
        // The last row moves into the gap and i stays put, so the moved row is examined next: with
        // rows 0 to 4 and row 1 rejected, row 4 becomes row 1. The lazy index stores row numbers
        // and is therefore built after the sweeps.
        --g_ovs.cache_n;
        if (i != g_ovs.cache_n)
            std::memcpy(&e, &g_ovl->cache[g_ovs.cache_n], sizeof e);
    }
    if (rejected > 0) {
        loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, folder.c_str());
        // No marker is written while stale files were found, so the next scan checks this folder
        // again.
        return;
    }
    std::string error;
    // The marker is empty, as its presence is the whole message. If writing fails, the only result
    // is another sweep next time.
    platform::write_file_atomic(marker, std::string_view(), &error);
}

// Called when the scan found no shard at all, to tell an empty cache from one filled under another
// tag.
void warn_on_cgtag_mismatch(const char* backend)
{
    const std::string parent = std::string(g_ovs.cache_root) + "/" + g_ovs.game_id + "/" + backend + "/" +
                               kOverlayArchAbi;
    const std::string current = tag_text();
    char other[256];
    if (psx_overlay_posix_find_other_cache_tag(parent.c_str(), current.c_str(), other, sizeof other))
        loader_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                   "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
                   "overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's --zodevuvu/--runtime-include "
                   "to match THIS build's framework.",
                   backend, current.c_str(), backend, other);
}

// Brings the cache rows up to date and rebuilds what is derived from them. Files come first, then
// the ABI sweep of each folder, and only then the exact-address bitmap and the lazy index, because
// the sweep can renumber rows.
void scan_cache_dir()
{
    const std::string gcc = backend_folder("gcc");
    const std::string tcc = backend_folder("tcc");
    scan_one_cache_dir(gcc, kOvlRankGcc);
    abi_preflight_sweep(gcc);
    scan_one_cache_dir(tcc, kOvlRankTcc);
    abi_preflight_sweep(tcc);
    for (int i = 0; i < g_ovs.cache_n; ++i)
        g_ovl->cache[i].bios_resident = cache_path_is_bios_resident(g_ovl->cache[i].path);
    std::memset(g_ovl->exact_bitmap, 0, sizeof g_ovl->exact_bitmap);
    lazy_index_clear();
    bool indexing = true;
    for (int i = 0; i < g_ovs.cache_n; ++i) {
        OverlayCacheEntry& e = g_ovl->cache[i];
        e.has_manifest = 0;
        e.manifest_count = 0;
        // lazy_index_shard counts up from here; a value left from an earlier scan would make the
        // shard look incomplete.
        e.lazy_count = 0;
        int count = 0;
        OverlayManifestEntry* m = parse_manifest(manifest_path_of(e.path).c_str(), &count, nullptr, nullptr, nullptr);
        if (m == nullptr)
            continue;
        e.has_manifest = 1;
        e.manifest_count = count;
        // Each manifest entry is marked, even when the lazy index has no room for it.
        for (int k = 0; k < count; ++k)
            ovl_exact_mark(m[k].entry & kOverlayPhysMask);
        // After the index has run full once, later shards are no longer offered to it. They keep
        // their manifest count and a lazy_count of 0.
        if (indexing && !lazy_index_shard(i, m, count))
            indexing = false;
        std::free(m);
    }
    // The bitmap was cleared above, so the functions already registered have to be marked again.
    for (int c = 0; c < g_ovs.cand_n; ++c)
        ovl_exact_mark(g_ovl->cand[c].entry);
    if (g_ovs.cache_n == 0) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
    if (s_inventory.on_nonempty()) {
        std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", g_ovs.cache_n,
                     kOverlayArchAbi);
        for (int i = 0; i < g_ovs.cache_n; ++i) {
            const OverlayCacheEntry& e = g_ovl->cache[i];
            std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, file_name_of(e.path), e.region,
                         e.manifest_count, e.bios_resident ? ", BIOS-resident" : "");
        }
        std::fflush(stderr);
    }
}

int free_slots() { return g_ovs.cand_cap - g_ovs.cand_n; }

// Returns 1 when the shard must not be loaded for lack of candidate slots. With 5 slots left and 8
// needed, the row is suppressed and the 8 are added to the overflow count; a row suppressed
// earlier returns at once and is not counted again.
int cache_entry_suppress_for_shortfall(int row, int needed)
{
    OverlayCacheEntry& e = g_ovl->cache[row];
    if (e.suppressed)
        return 1;
    if (free_slots() >= needed)
        return 0;
    // With no slot left no warmed shard could be registered, so all warming is cancelled, once.
    // Otherwise a smaller shard may still fit and only this row is cancelled.
    if (free_slots() <= 0) {
        if (!s_capacity_warm_dropped) {
            warm_cancel_all();
            s_capacity_warm_dropped = 1;
        }
    } else {
        warm_cancel_row(row);
    }
    e.suppressed = 1;
    g_ovs.cand_overflow += uint64_t(needed);
    loader_log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
               "native coverage is falling back to the interpreter",
               g_ovs.cand_cap, e.path, needed, free_slots());
    return 1;
}

// Range starts are compared in masked form, entries as they stand. The ranges must also come in
// the same order.
bool entries_equal(const OverlayManifestEntry& a, const OverlayManifestEntry& b)
{
    if (a.entry != b.entry || a.crc != b.crc || a.valid != b.valid || a.range_count != b.range_count)
        return false;
    for (int r = 0; r < a.range_count; ++r)
        if ((a.range_start[r] & kOverlayPhysMask) != (b.range_start[r] & kOverlayPhysMask) ||
            a.range_len[r] != b.range_len[r])
            return false;
    return true;
}

// Looks for a loaded shard that is the same in content. The pair id alone does not decide: rank,
// provenance, count and every manifest entry must agree too.
int loaded_pair_find(int rank, int32_t provenance, uint64_t pair_id, const OverlayManifestEntry* entries, int count)
{
    if (provenance == kOverlayProvenanceBad)
        return -1;
    for (int p = 0; p < g_ovs.npairs; ++p) {
        const OverlayPairRecord& rec = g_ovl->pairs[p];
        if (rec.pair_id != pair_id || rec.rank != rank || rec.provenance != provenance || rec.count != count)
            continue;
        bool same = true;
        for (int i = 0; i < count && same; ++i)
            same = entries_equal(rec.entries[i], entries[i]);
        if (same)
            return p;
    }
    return -1;
}

// Adds the candidate to the list of each RAM page that its ranges touch, once per page. The starts
// were masked at registration. When the links run out, range_overflow is set and the remaining
// pages stay unlinked.
void link_range_pages(int ci)
{
    const OverlayCandidate& c = g_ovl->cand[ci];
    bool linked[kOvlPages] = {};
    for (int r = 0; r < c.range_count; ++r) {
        if (c.range_start[r] >= kOverlayRamEnd)
            continue;
        const uint32_t first = c.range_start[r] >> kOvlPageShift;
        uint32_t last = uint32_t((uint64_t(c.range_start[r]) + c.range_len[r] - 1) >> kOvlPageShift);
        if (last >= uint32_t(kOvlPages))
            last = kOvlPages - 1;
        for (uint32_t p = first; p <= last; ++p) {
            if (linked[p])
                continue;
            if (g_ovs.range_link_n >= kOvlRangeLinkCap) {
                g_ovs.range_overflow = 1;
                return;
            }
            linked[p] = true;
            const int li = g_ovs.range_link_n++;
            g_ovl->range_links[li] = {ci, -1};
            if (g_ovl->range_tail[p] >= 0)
                g_ovl->range_links[g_ovl->range_tail[p]].next = li;
            else
                g_ovl->range_head[p] = li;
            g_ovl->range_tail[p] = li;
        }
    }
}

// Finds the slot that holds phys or the first free one, by linear probing from the hash. An entry
// of 0 marks a free slot, and -1 means that every slot was tried.
int idx_slot_for_insert(uint32_t phys)
{
    uint32_t slot = ovl_hash(phys) & (kOvlIdxSlots - 1);
    for (int n = 0; n < kOvlIdxSlots; ++n, slot = (slot + 1) & (kOvlIdxSlots - 1))
        if (g_ovl->idx[slot].entry == phys || g_ovl->idx[slot].entry == 0)
            return int(slot);
    return -1;
}

// Fills the next candidate and makes it findable by address and by page. The caller must have
// checked that a slot is free and that the manifest entry is structurally valid, since neither is
// tested here.
void register_candidate(const OverlayManifestEntry& m, OverlayNativeFn fn, int owner, uint8_t rank)
{
    const int ci = g_ovs.cand_n;
    OverlayCandidate& c = g_ovl->cand[ci];
    std::memset(&c, 0, sizeof c);
    c.entry = m.entry & kOverlayPhysMask;
    c.fn = fn;
    c.range_count = m.range_count;
    for (int r = 0; r < m.range_count; ++r) {
        c.range_start[r] = m.range_start[r] & kOverlayPhysMask;
        c.range_len[r] = m.range_len[r];
    }
    c.crc = m.crc;
    c.owner = owner;
    c.rank = rank;
    c.next = -1;
    uint32_t sum = 0;
    for (int r = 0; r < c.range_count; ++r) {
        overlay_watch_set_range(c.range_start[r], c.range_len[r]);
        sum += overlay_watch_pagegen_sum(c.range_start[r], c.range_len[r]);
    }
    // The page-generation sum that belongs to the CRC check below.
    c.validated_sum = sum;
    const bool matches = overlay_ranges_crc(c.range_start, c.range_len, c.range_count) == c.crc &&
                         ranges_delay_slots_hashed(c.range_start, c.range_len, c.range_count);
    // A mismatch does not refuse the candidate: it is registered as stale and linked like a valid
    // one, but not added to valid_count.
    c.state = matches ? kCandValid : kCandStale;
    if (matches)
        ++g_ovs.valid_count;
    const int slot = idx_slot_for_insert(c.entry);
    if (slot >= 0) {
        OverlayIdxSlot& s = g_ovl->idx[slot];
        if (s.entry == 0) {
            s.entry = c.entry;
            s.first = -1;
        }
        // Keeps the chain in falling order of rank. Holding the address of the link makes the head
        // no special case, and the strict comparison puts a new candidate ahead of older ones of
        // equal rank.
        int* link = &s.first;
        while (*link >= 0 && g_ovl->cand[*link].rank > rank)
            link = &g_ovl->cand[*link].next;
        c.next = *link;
        *link = ci;
    }
    ++g_ovs.cand_n;
    ovl_exact_mark(c.entry);
    link_range_pages(ci);
    // The generation skips 0 when it wraps; initialisation likewise replaces 0 by 1.
    if (++g_ovs.range_gen == 0)
        g_ovs.range_gen = 1;
}

// Keeps the last, longest and total load time, in microseconds.
void record_load_time(uint64_t started)
{
    const uint64_t us = now_us() - started;
    g_ovs.load_last_us = us;
    if (us > g_ovs.load_max_us)
        g_ovs.load_max_us = us;
    g_ovs.load_total_us += us;
}

template <typename T>
T symbol(OverlayLibrary* lib, const char* name)
{
    return reinterpret_cast<T>(psx_overlay_posix_library_symbol(lib, name));
}

// Moves the loader generation on. When it wraps, the numbers start again at 1, and the miss cache
// is emptied first.
void ovl_loader_gen_advance()
{
    if (++g_ovs.loader_gen == 0) {
        miss_cache_clear();
        g_ovs.loader_gen = 1;
    }
}

// Loads one shard and returns the number of functions registered, -1 for a duplicate of a loaded
// pair, or 0 when it is refused. A module passed in belongs to this function from the start and is
// closed on every refusal; with null the library is opened here.
int load_one_dll(const char* path, OverlayLibrary* module)
{
    OverlayLibrary* lib = module;
    // Captures lib by reference, so it closes whatever library is held at that moment. Before the
    // open that may be null, which close accepts.
    const auto refuse = [&lib]() {
        psx_overlay_posix_library_close(lib);
        return 0;
    };
    if (g_ovs.nloaded >= kOvlLoadedCap) {
        loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                   "MAX_LOADED_DLLS.",
                   kOvlLoadedCap, path);
        return refuse();
    }
    const int row = cache_find_path(path);
    const uint8_t rank = row >= 0 ? g_ovl->cache[row].rank : rank_of_path(path);
    const uint64_t started = now_us();
    const std::string man_path = manifest_path_of(path);
    int count = 0, has_pair = 0;
    uint64_t pair = 0;
    int32_t provenance = kOverlayProvenanceNone;
    OverlayManifestEntry* man = parse_manifest(man_path.c_str(), &count, &pair, &has_pair, &provenance);
    if (man == nullptr || count == 0) {
        std::free(man);
        loader_log("no/empty manifest %s — DLL left to interpreter", man_path.c_str());
        return refuse();
    }
    // Frees the manifest on every way out of the function. Whatever must outlive the call is
    // copied from it.
    struct Finish {
        OverlayManifestEntry* man;
        ~Finish() { std::free(man); }
    } owned{man};
    // A duplicate adds no candidates, so the capacity test below does not apply to it.
    const bool duplicate = has_pair && loaded_pair_find(rank, provenance, pair, man, count) >= 0;
    if (!duplicate && row >= 0) {
        const OverlayCacheEntry& e = g_ovl->cache[row];
        int need = count;
        if (free_slots() <= 0) {
            if (e.suppressed)
                return refuse();
            // At least 1, so that the shortfall test below is sure to see too few slots when none
            // are free.
            need = e.lazy_count > 0 ? e.lazy_count : e.manifest_count > 0 ? e.manifest_count : 1;
        }
        if (cache_entry_suppress_for_shortfall(row, need))
            return refuse();
    }
    // The library is opened only now, so a shard without a manifest or without room costs no load.
    if (lib == nullptr) {
        unsigned long error = 0;
        lib = psx_overlay_posix_library_open(path, -1, &error);
        if (lib == nullptr) {
            loader_log("LoadLibrary(%s) failed: %lu", path, error);
            record_load_time(started);
            return 0;
        }
    }
    // The checks come first and overlay_init is called only after they have passed. Every path
    // that does not keep the library closes it inside this lambda.
    const int result = [&]() -> int {
        auto* abi = symbol<uint32_t (*)()>(lib, "overlay_abi");
        const uint32_t got = abi != nullptr ? abi() : 0;
        if (got != kOverlayAbi) {
            loader_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion", path,
                       got, kOverlayAbi);
            return refuse();
        }
        auto* pair_fn = symbol<uint64_t (*)()>(lib, "overlay_pair_id");
        // Library and manifest must both carry a pair id or both lack one, and two ids must be
        // equal. This catches the moment when one of the two files has been replaced and the other
        // has not.
        if ((pair_fn != nullptr) != (has_pair != 0) || (pair_fn != nullptr && pair_fn() != pair)) {
            loader_log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
                       "progress)",
                       path);
            return refuse();
        }
        auto* init = symbol<void (*)(const OverlayServiceTable*)>(lib, "overlay_init");
        if (init == nullptr) {
            loader_log("no overlay_init in %s", path);
            return refuse();
        }
        // Every manifest entry needs its export, in upper-case digits: entry 0x80012ab0 is looked
        // up as "func_80012AB0". One missing name rejects the whole shard before anything is
        // registered.
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "func_%08X", man[i].entry);
            if (psx_overlay_posix_library_symbol(lib, name) == nullptr) {
                loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, name);
                return refuse();
            }
        }
        auto* flush = symbol<OverlayFlushFn>(lib, "overlay_flush_cycles");
        if (flush == nullptr) {
            loader_log("no ABI-v11 cycle flush export in %s", path);
            return refuse();
        }
        // Even a duplicate has to pass the checks above. Its library is then closed, because the
        // functions registered from the first copy serve the same addresses.
        if (duplicate) {
            ++g_ovs.pair_aliases;
            loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
            psx_overlay_posix_library_close(lib);
            lib = nullptr;
            return -1;
        }
        if (g_ovs.ndlls >= kOvlDllCap) {
            loader_log("overlay DLL owner table full for %s", path);
            return refuse();
        }
        // A shard without a cache row skipped the earlier capacity test, so room for the whole
        // manifest is checked here as well.
        if (free_slots() < count) {
            g_ovs.cand_overflow += uint64_t(count);
            loader_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); "
                       "native coverage is falling back to the interpreter",
                       g_ovs.cand_cap, path, count);
            return refuse();
        }
        const int names = psx_overlay_posix_library_entry(lib, 0, nullptr);
        if (names < 0) {
            loader_log("no export dir in %s", path);
            return refuse();
        }
        // The slot is provisional: ndlls moves on only after success, so a refused shard leaves
        // the number to the next one.
        const int owner = g_ovs.ndlls;
        init(&g_overlay_services);
        g_ovl->dll_flush[owner] = flush;
        int registered = 0;
        const uint64_t overflow_before = g_ovs.cand_overflow;
        // Goes through the exports and not the manifest, which also brings to light functions that
        // have no usable manifest entry; those are counted in no_manifest and not registered.
        for (int i = 0; i < names; ++i) {
            const char* name = nullptr;
            psx_overlay_posix_library_entry(lib, i, &name);
            if (name == nullptr || std::strlen(name) != kFuncExportLen ||
                std::strncmp(name, kFuncExportPrefix, kFuncPrefixLen) != 0)
                continue;
            bool hex = true;
            for (size_t k = kFuncPrefixLen; k < kFuncExportLen; ++k)
                hex = hex && std::isxdigit(static_cast<unsigned char>(name[k])) != 0;
            // 0 stands for a name that is not hexadecimal, and for address 0 itself; both are
            // passed over.
            const uint32_t at = hex ? uint32_t(std::strtoul(name + kFuncPrefixLen, nullptr, 16)) : 0;
            if (at == 0)
                continue;
            const OverlayManifestEntry* m = nullptr;
            for (int k = 0; k < count && m == nullptr; ++k)
                if (man[k].entry == at)
                    m = &man[k];
            if (m == nullptr || m->range_count == 0) {
                ++g_ovs.no_manifest;
                continue;
            }
            if (free_slots() <= 0) {
                ++g_ovs.cand_overflow;
                continue;
            }
            if (!man_structurally_valid(m))
                continue;
            register_candidate(*m, symbol<OverlayNativeFn>(lib, name), owner, rank);
            ++registered;
        }
        // Only a fully registered shard is recorded, because later duplicates are closed in
        // reliance on it. If malloc fails, the shard still works and merely cannot be recognised
        // as the original of a duplicate.
        if (registered == count && has_pair && provenance != kOverlayProvenanceBad && g_ovs.npairs < kOvlPairCap &&
            loaded_pair_find(rank, provenance, pair, man, count) < 0) {
            auto* copy = static_cast<OverlayManifestEntry*>(std::malloc(sizeof(OverlayManifestEntry) * size_t(count)));
            if (copy != nullptr) {
                std::memcpy(copy, man, sizeof(OverlayManifestEntry) * size_t(count));
                g_ovl->pairs[g_ovs.npairs++] = {pair, copy, count, rank, provenance};
            }
        }
        if (g_ovs.cand_overflow != overflow_before)
            loader_log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
                       "falling back to the interpreter. Raise CAND_CAP.",
                       g_ovs.cand_cap, path, registered,
                       static_cast<unsigned long long>(g_ovs.cand_overflow - overflow_before));
        else
            loader_log("loaded %s -> %d candidates (%u no-manifest)", path, registered, g_ovs.no_manifest);
        if (registered == 0) {
            // No candidate refers to this library, so it can be closed; the flush pointer must go
            // first, as it points into the library's code.
            g_ovl->dll_flush[owner] = nullptr;
            return refuse();
        }
        // From here the table owns the library, and overlay_loader_reset_all closes it.
        g_ovl->dll_module[owner] = lib;
        return registered;
    }();
    record_load_time(started);
    // A duplicate counts as well: its path is noted as loaded, so it is not tried again, while
    // ndlls stays as it was.
    if (result != 0) {
        ovl_loader_gen_advance();
        copy_text(g_ovl->loaded_paths[g_ovs.nloaded++], kOvlPathMax, path);
    }
    if (result > 0)
        ++g_ovs.ndlls;
    return result;
}

// Loads the resident shards ahead of any request, but only those whose manifest is fully in the
// lazy index: 12 entries with 11 indexed is passed over. Duplicates return -1 and are not counted.
int load_bios_resident_shards()
{
    int shards = 0, cands = 0;
    for (int i = 0; i < g_ovs.cache_n; ++i) {
        const OverlayCacheEntry& e = g_ovl->cache[i];
        if (!e.bios_resident || e.manifest_count <= 0 || e.manifest_count != e.lazy_count || e.suppressed ||
            ovl_path_loaded(e.path))
            continue;
        const int n = load_one_dll(e.path, nullptr);
        if (n > 0) {
            ++shards;
            cands += n;
        }
    }
    if (shards > 0)
        loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", shards, cands);
    return shards;
}

// The tables come to exist here, and with them the core's calls into the cache.
void reserve_tables()
{
    // A second initialisation keeps the existing tables. If the allocation fails,
    // overlay_loader_init returns before it uses them.
    if (g_ovl == nullptr)
        g_ovl = static_cast<OverlayTables*>(std::calloc(1, sizeof(OverlayTables)));
    g_lazy_load_shard = load_one_dll;
    overlay_hooks_install({overlay_loader_shadow_native_thread_switch_bail, overlay_loader_shadow_escape_fixup,
                           overlay_loader_shadow_scheduler_escape_fixup, overlay_loader_note_code_write,
                           overlay_loader_active_write_check, overlay_loader_resync_validation_after_restore});
    interp_overlay_hooks_install({overlay_loader_dispatch, overlay_loader_call_native, overlay_loader_is_candidate,
                                  overlay_loader_active, overlay_fp_enabled, overlay_regs_snap, overlay_fp_log});
}

}  // namespace

// Sets up the loader for one cache root, game and configuration. Calling it again keeps the
// registered candidates and cache rows, while the page lists and dispatch caches start afresh.
void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash)
{
    reserve_tables();
    if (g_ovl == nullptr)
        return;
    g_ovs.hot_counting = s_perf_diag.on_nonempty();
    // The zeroed table would read as link 0 in every page, so the lists are marked empty
    // explicitly.
    for (int p = 0; p < kOvlPages; ++p)
        g_ovl->range_head[p] = g_ovl->range_tail[p] = -1;
    g_ovs.range_link_n = 0;
    g_ovs.range_overflow = 0;
    dispatch_reset_caches();
    copy_text(g_ovs.cache_root, sizeof g_ovs.cache_root, cache_root);
    copy_text(g_ovs.game_id, sizeof g_ovs.game_id, game_id);
    g_ovs.config_hash = config_hash;
    // The root may have changed, so the canonical form is worked out again below.
    g_ovs.canonical_known = 0;
    if (g_ovs.loader_gen == 0)
        g_ovs.loader_gen = 1;
    if (g_ovs.range_gen == 0)
        g_ovs.range_gen = 1;
    // A cap set beforehand is kept; 0 means that none was set.
    if (g_ovs.cand_cap == 0)
        g_ovs.cand_cap = kOvlCandCap;
    warm_configure();
    ds_init(g_ovs.cache_root, g_ovs.game_id);
    overlay_services_fill();
    // Needs the root, game id and hash from above to form the folder names, and must precede the
    // resident load, which relies on the manifest and lazy counts.
    scan_cache_dir();
    load_bios_resident_shards();
    // The canonical root is known before any publication can ask for it from another thread.
    canonical_root_known(false);
    overlay_image_warm_seed_boot_text();
    dispatch_read_switches();
    shadow_read_switches();
    // Stored last and with release order, so a thread that reads the flag with acquire order also
    // sees the finished tables.
    g_ovs.active.store(1, std::memory_order_release);
}

int overlay_loader_active() { return ovl_active() ? 1 : 0; }

// Picks up files added since the last scan. The generation and the list of checked regions are
// reset afterwards, so that regions found empty before are looked at again.
void overlay_loader_rescan()
{
    if (!overlay_loader_active() || ovl_loading_blocked())
        return;
    scan_cache_dir();
    load_bios_resident_shards();
    ovl_loader_gen_advance();
    ovl_checked_clear();
}

// Forgets earlier misses as a rescan does, but without reading the folders.
void overlay_loader_clear_lazy_miss()
{
    if (g_ovl == nullptr)
        return;
    ovl_loader_gen_advance();
    ovl_checked_clear();
}

void overlay_loader_set_load_freeze(int freeze) { g_ovs.load_freeze = freeze != 0; }
int overlay_loader_load_frozen() { return g_ovs.load_freeze; }

// A published shard that is loaded but not yet registered. It owns the module until commit or
// discard takes it.
struct OverlayPreparedShard {
    OverlayLibrary* module;
    char path[kOvlPathMax];
};

// Does the slow part of a publication, opening and loading the file, without touching the shard
// tables. Null means that nothing was kept; any other result must go to commit or discard exactly
// once.
OverlayPreparedShard* overlay_loader_prepare_published(const char* path)
{
    if (!overlay_loader_active() || path == nullptr || path[0] == '\0' || !canonical_root_known())
        return nullptr;
    char canon[kOvlPathMax];
    if (!overlay_path_canonicalize(path, canon, sizeof canon) || !cache_path_has_root(canon) ||
        !psx_overlay_cache_name_parse(file_name_of(canon), nullptr, nullptr))
        return nullptr;
    const int fd = open(canon, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    char opened[kOvlPathMax];
    OverlayLibrary* lib = nullptr;
    // The path is taken again from the open descriptor, because the name may have come to mean
    // another file since the first check. What is loaded and recorded is the file that was really
    // opened.
    if (overlay_path_canonicalize_handle(fd, opened, sizeof opened) && cache_path_has_root(opened))
        lib = psx_overlay_posix_library_open(opened, fd, nullptr);
    // The library holds a duplicate of the descriptor, so this one is closed on success and
    // failure alike.
    close(fd);
    if (lib == nullptr)
        return nullptr;
    auto* rec = new OverlayPreparedShard{lib, {}};
    copy_text(rec->path, sizeof rec->path, opened);
    return rec;
}

// Registers a prepared shard and returns the result of load_one_dll. The record is used up on
// every path, and the library is either closed here or handed over.
int overlay_loader_commit_published(OverlayPreparedShard* prepared)
{
    if (prepared == nullptr)
        return 0;
    OverlayLibrary* lib = prepared->module;
    const std::string recorded = prepared->path;
    delete prepared;
    char canon[kOvlPathMax];
    // Time has passed since the preparation: loading may have been blocked, the file moved, or the
    // same path loaded through dispatch. The conditions are therefore tested again before the
    // tables change.
    if (ovl_loading_blocked() || !overlay_loader_active() || recorded.empty() || !canonical_root_known() ||
        !overlay_path_canonicalize(recorded.c_str(), canon, sizeof canon) || !cache_path_has_root(canon) ||
        !psx_overlay_cache_name_parse(file_name_of(canon), nullptr, nullptr) || ovl_path_loaded(canon)) {
        psx_overlay_posix_library_close(lib);
        return 0;
    }
    return load_one_dll(canon, lib);
}

// The way out for a prepared shard that will not be committed; null is accepted.
void overlay_loader_discard_prepared(OverlayPreparedShard* prepared)
{
    if (prepared == nullptr)
        return;
    psx_overlay_posix_library_close(prepared->module);
    delete prepared;
}

void overlay_loader_check_cache(uint32_t, uint32_t, const uint8_t*) {}

// Gives the number of candidates counted as valid, so stale ones are left out although they are
// registered too.
int overlay_loader_registered_count() { return g_ovs.valid_count; }
const char* overlay_loader_last_msg() { return g_ovs.last_msg; }

namespace {

// Releases what the tables own before the tables themselves: loaded libraries, pair copies and
// warm handles. The active flag is cleared first. Libraries of duplicates are not in the list, as
// they were closed when they were loaded.
void overlay_loader_reset_all()
{
    g_ovs.active.store(0);
    if (g_ovl != nullptr) {
        for (int i = 0; i < g_ovs.ndlls; ++i)
            psx_overlay_posix_library_close(g_ovl->dll_module[i]);
        for (int p = 0; p < g_ovs.npairs; ++p)
            std::free(g_ovl->pairs[p].entries);
        // Goes through all possible rows and not just cache_n of them, because a row number may
        // have dropped out of use in a sweep while its warm slot still held a library.
        for (int r = 0; r < kOvlCacheIdxCap; ++r)
            warm_release_loaded(r);
        std::free(g_ovl);
        g_ovl = nullptr;
    }
    g_ovs.cache_n = g_ovs.cand_n = g_ovs.nloaded = g_ovs.ndlls = g_ovs.npairs = 0;
    g_ovs.valid_count = 0;
    g_ovs.no_manifest = 0;
    g_ovs.cand_overflow = g_ovs.pair_aliases = 0;
    g_ovs.load_last_us = g_ovs.load_max_us = g_ovs.load_total_us = 0;
    g_ovs.load_freeze = 0;
    // Both start at 1, the value that initialisation would give them in place of 0.
    g_ovs.loader_gen = g_ovs.range_gen = 1;
    g_ovs.lazy_n = g_ovs.lazy_link_n = g_ovs.lazy_overflow = 0;
    g_ovs.nchecked = 0;
    g_ovs.last_crc = 0;
    g_ovs.last_file_found = 0;
    g_ovs.canonical_known = 0;
    g_ovs.last_msg[0] = '\0';
}

}  // namespace

// Waits for the warming work first, since it may still use the tables that are freed next.
void overlay_loader_test_reset()
{
    warm_wait_idle();
    overlay_loader_reset_all();
    dispatch_reset_all();
    shadow_reset_all();
    g_ovs.cand_cap = kOvlCandCap;
    s_capacity_warm_dropped = 0;
    s_image_warm_enabled = 1;
    g_overlay_image_warm_loaded.store(0);
    overlay_backend_reload_switch();
}

void overlay_loader_test_set_candidate_cap(int cap)
{
    // Limits the cap to the size of the table; a negative value becomes 0. A cap of 0 lasts only
    // until the next overlay_loader_init, which reads it as unset and restores the full size.
    g_ovs.cand_cap = cap < 0 ? 0 : cap > kOvlCandCap ? kOvlCandCap : cap;
}
