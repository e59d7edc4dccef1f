// The shard loader's state, shared by its modules: the cache index, the candidate registry and its
// indexes, the lazy manifest index, the warm slots, the dispatch bookkeeping and the shadow diff.
// All tables are reserved once as zero-filled memory when the loader first initialises. The state
// and the small helpers every module uses are defined in overlay_loader_state.cpp.
#pragma once

#include <atomic>
#include <cctype>
#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/overlay/overlay_host.h"
#include "runtime/overlay/overlay_native_state.h"
#include "runtime/interp/overlay_entry_hooks.h"
#include "runtime/overlay/overlay_shard.h"

inline constexpr int kOvlPathMax = 768;
inline constexpr int kOvlMsgMax = 256;
inline constexpr int kOvlRootMax = 512;
inline constexpr int kOvlGameIdMax = 64;
inline constexpr int kOvlCacheIdxCap = 4096;
inline constexpr int kOvlLoadedCap = 4096;
inline constexpr int kOvlDllCap = 4096;
inline constexpr int kOvlPairCap = 4096;
inline constexpr int kOvlCandCap = 0x8000;
inline constexpr int kOvlIdxSlots = 65536;
inline constexpr int kOvlPages = 512;
inline constexpr int kOvlRangeLinkCap = 262144;
inline constexpr int kOvlLazyCap = 65536;
inline constexpr int kOvlLazyBuckets = 65536;
inline constexpr int kOvlLazyLinkCap = 524288;
inline constexpr int kOvlCheckedCap = 256;
inline constexpr int kOvlMissCache = 16384;
inline constexpr int kOvlRangeCache = 16384;
inline constexpr int kOvlRing = 16384;
inline constexpr int kOvlHot = 256;
inline constexpr int kOvlActiveCap = 64;
inline constexpr int kOvlBlockCap = 64;
inline constexpr uint32_t kOvlHashMul = 0x9E3779B1;
inline constexpr uint32_t kOvlPageShift = 12;
inline constexpr uint32_t kOvlRamWords = kOverlayRamEnd / 4;

// Back-end ranks.
inline constexpr uint8_t kOvlRankGcc = 2;
inline constexpr uint8_t kOvlRankTcc = 1;

// Candidate states.
inline constexpr int32_t kCandValid = 0;
inline constexpr int32_t kCandStale = 1;
inline constexpr int32_t kCandBlacklisted = 2;

// Warm slot states.
inline constexpr int32_t kWarmIdle = 0;
inline constexpr int32_t kWarmQueued = 1;
inline constexpr int32_t kWarmLoaded = 2;
inline constexpr int32_t kWarmCancelled = 3;
inline constexpr int32_t kWarmFailed = -1;

using OverlayNativeFn = void (*)(CPUState*);

struct OverlayCacheEntry {
    uint32_t region;
    uint32_t region_crc;
    uint64_t mtime;
    int32_t manifest_count;
    int32_t lazy_count;
    uint8_t rank;
    uint8_t has_manifest;
    uint8_t load_failed;
    int32_t bios_resident;
    int32_t suppressed;
    char path[kOvlPathMax];
};

struct OverlayCandidate {
    uint32_t entry;  // physical
    OverlayNativeFn fn;
    uint32_t range_start[kOverlayMaxRanges];
    uint32_t range_len[kOverlayMaxRanges];
    int32_t range_count;
    uint32_t crc;
    uint32_t validated_sum;
    int32_t state;
    int32_t owner;
    uint8_t rank;
    int32_t next;
    uint32_t diff_passes;
    int32_t device_touch;
};

struct OverlayIdxSlot {
    uint32_t entry;  // physical; 0 = empty
    int32_t first;
};

struct OverlayLink {
    int32_t item;
    int32_t next;
};

struct OverlayPairRecord {
    uint64_t pair_id;
    OverlayManifestEntry* entries;
    int32_t count;
    int32_t rank;
    int32_t provenance;
};

struct OverlayLazyRecord {
    int32_t row;
    OverlayManifestEntry man;
    uint32_t last_sum;
    uint8_t state;  // 255 unchecked, 0 matched, 1 mismatched
    int32_t next_in_bucket;
    int32_t next_in_bundle;
};
inline constexpr uint8_t kLazyUnchecked = 255;

struct OverlayWarmSlot {
    std::atomic<int32_t> state;
    std::atomic<OverlayLibrary*> module;
};

struct OverlayMissRecord {
    uint32_t phys, dirty_gen, watched_gen, loader_gen;
};

struct OverlayRangeCacheRecord {
    uint32_t phys, gen;
    int32_t cand;
};

struct OverlayNativeRingEntry {
    uint32_t addr;
    uint32_t crc;
    uint64_t frame;
    uint64_t seq;
    int32_t returned;
};

struct OverlayHotRecord {
    uint32_t entry;
    uint64_t count;
};

struct OverlayShadowDivergence {
    uint64_t seq;
    uint32_t entry;
    int32_t kind;
    int32_t index;
    uint64_t cycles_native, cycles_interp;
    uint32_t recorded_ops, replayed_ops;
    uint32_t trace_kind, trace_pc, trace_addr, trace_expected, trace_actual;
    int32_t reg;
    uint32_t native_value, interp_value;
    int32_t hi_flag, lo_flag;
    int64_t ram_off;
    uint32_t ram_native, ram_interp;
};
inline constexpr int kOvlShadowRecords = 512;
// Passes after which a candidate is no longer diffed unless a diff address is set.
inline constexpr uint32_t kOvlMaxDiffPasses = 31;
inline constexpr int kOvlShadowPerEntry = 16;

inline constexpr int kOvlFpRing = 65536;
struct OverlayFingerprintEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t addr;
    uint32_t in_crc, out_crc;
    int32_t native;
    uint32_t in_regs[kOverlayFpRegs];
    uint32_t out_regs[kOverlayFpRegs];
};

// The big tables, reserved once.
struct OverlayTables {
    OverlayCacheEntry cache[kOvlCacheIdxCap];
    OverlayCandidate cand[kOvlCandCap];
    OverlayIdxSlot idx[kOvlIdxSlots];
    uint32_t exact_bitmap[kOvlRamWords / 32];
    int32_t range_head[kOvlPages], range_tail[kOvlPages];
    OverlayLink range_links[kOvlRangeLinkCap];
    char loaded_paths[kOvlLoadedCap][kOvlPathMax];
    OverlayFlushFn dll_flush[kOvlDllCap];
    OverlayLibrary* dll_module[kOvlDllCap];
    OverlayPairRecord pairs[kOvlPairCap];
    OverlayLazyRecord lazy[kOvlLazyCap];
    int32_t lazy_bucket[kOvlLazyBuckets];
    int32_t lazy_bundle[kOvlCacheIdxCap];
    int32_t lazy_page_head[kOvlPages], lazy_page_tail[kOvlPages];
    OverlayLink lazy_links[kOvlLazyLinkCap];
    OverlayWarmSlot warm[kOvlCacheIdxCap];
    OverlayMissRecord miss[kOvlMissCache];
    OverlayRangeCacheRecord range_cache[kOvlRangeCache];
    OverlayNativeRingEntry ring[kOvlRing];
    OverlayHotRecord hot[kOvlHot];
    OverlayShadowDivergence sdiv[kOvlShadowRecords];
    OverlayFingerprintEntry fp[kOvlFpRing];
};
extern OverlayTables* g_ovl;

// Loader state (main thread unless noted).
struct OverlayLoaderState {
    std::atomic<int> active;
    char cache_root[kOvlRootMax];
    char game_id[kOvlGameIdMax];
    uint32_t config_hash;
    char canonical_root[kOvlPathMax];
    int canonical_known;
    char last_msg[kOvlMsgMax];
    int load_freeze;
    uint32_t loader_gen;
    uint64_t load_last_us, load_max_us, load_total_us;
    uint32_t no_manifest;
    uint64_t cand_overflow;
    uint64_t pair_aliases;
    int32_t valid_count;
    int cache_n;
    int cand_n;
    int cand_cap;  // the table's capacity; lowered only by tests
    int range_link_n;
    int range_overflow;
    uint32_t range_gen;
    int nloaded;
    int ndlls;
    int npairs;
    int lazy_n, lazy_link_n, lazy_overflow;
    uint32_t checked[kOvlCheckedCap];
    int nchecked;
    uint32_t last_crc;
    int last_file_found;
    int hot_counting;
};
extern OverlayLoaderState g_ovs;
// overlay_loader_active inline, for the questions the interpreter asks at every transfer.
inline bool ovl_active() { return g_ovs.active.load(std::memory_order_acquire) != 0; }

// Helpers shared by the modules (overlay_loader_state.cpp).
void loader_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline uint32_t ovl_hash(uint32_t v) { return v * kOvlHashMul; }
void ovl_checked_clear();
// Cache paths compare without regard to case, with either separator.
inline char lower_sep(char c) { return c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c))); }
bool cache_path_equal(const char* a, const char* b);
int ovl_path_loaded(const char* path);
int ovl_idx_find(uint32_t phys);  // slot or -1
void ovl_exact_mark(uint32_t phys);
int ovl_loading_blocked();  // frozen, or netplay resimulating
// The CRC of a candidate's ranges as RAM holds them now.
inline uint32_t ovl_live_crc(const OverlayCandidate& c)
{
    return c.range_count > 0 ? overlay_ranges_crc(c.range_start, c.range_len, c.range_count) : 0;
}

// Takes a candidate out of native dispatch for good.
void ovl_blacklist(int ci);
