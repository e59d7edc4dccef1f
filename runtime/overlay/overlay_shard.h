// The shard contract: where the native code libraries of run-time loaded game code live, how their
// files are named, the ".ranges" manifest that says which guest bytes each function was built from,
// the content guard that decides whether those bytes are still in RAM, and the choice of compiler
// back end. The loader trusts a shard only while every rule here holds.
#pragma once

#include <cstddef>
#include <cstdint>

// Shards are shared objects; the name forms are R_C.so (20 characters) and R_C_X.so (29).
inline constexpr const char* kOverlayShardExt = ".so";
inline constexpr size_t kOverlayShardExtLen = 3;
inline constexpr size_t kOverlayHexField = 8;
inline constexpr size_t kOverlayShardNameShort = 2 * kOverlayHexField + 1 + kOverlayShardExtLen;
inline constexpr size_t kOverlayShardNameLong = 3 * kOverlayHexField + 2 + kOverlayShardExtLen;
inline constexpr const char* kOverlayManifestExt = ".ranges";
inline constexpr const char* kOverlayResidentExt = ".resident";
inline constexpr const char* kOverlayResidentMarker = "corvane bios resident shard v1";
inline constexpr size_t kOverlayResidentScan = 255;

// The cache tag and the ABI every shard must report.
inline constexpr int kOverlayContractVersion = 10;
inline constexpr uint32_t kOverlayCodegenIdentity = 0xC5974900;
inline constexpr unsigned kOverlayFlavour = 0;
inline constexpr uint32_t kOverlayAbi = 21;
inline constexpr const char* kOverlayArchAbi = "linux-x64";

inline constexpr int kOverlayMaxRanges = 16;
inline constexpr uint32_t kOverlayKseg0 = 0x80000000;
inline constexpr uint32_t kOverlayRamEnd = 0x200000;
inline constexpr uint32_t kOverlayPhysMask = 0x1FFFFFFF;
inline constexpr uint32_t kOverlayBeyondRam = 0x1FE00000;  // physical bits that lie past 2 MiB

struct OverlayManifestEntry {
    uint32_t entry;  // KSEG0 form
    uint32_t crc;
    uint32_t valid;
    uint32_t range_start[kOverlayMaxRanges];
    uint32_t range_len[kOverlayMaxRanges];
    int32_t range_count;
};

// Provenance of a manifest.
inline constexpr int32_t kOverlayProvenanceNone = 0;
inline constexpr int32_t kOverlayProvenanceHosted = 1;
inline constexpr int32_t kOverlayProvenanceOrphan = 2;
inline constexpr int32_t kOverlayProvenanceBad = -1;

// 1 with the region and region CRC stored (where the pointers are non-null) for a shard name.
int psx_overlay_cache_name_parse(const char* name, uint32_t* region_out, uint32_t* crc_out);
// A newly allocated (malloc) array of entries and its count, or null; the caller frees it.
OverlayManifestEntry* parse_manifest(const char* path, int* count_out, uint64_t* pair_id_out, int* has_pair_out,
                                     int32_t* provenance_out);
int man_structurally_valid(const OverlayManifestEntry* entry);
int cache_path_is_bios_resident(const char* shard_path);
// The content guard: the CRC of the ranges over RAM, and the delay-slot rule.
uint32_t overlay_ranges_crc(const uint32_t* starts, const uint32_t* lengths, int count);
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, int count);

// Compiler back ends.
inline constexpr int kOverlayBackendAuto = 0;
inline constexpr int kOverlayBackendGcc = 1;
inline constexpr int kOverlayBackendTcc = 3;
inline constexpr int kOverlayBackendAutoNoGcc = 4;
int overlay_backend_resolve(const char* requested, int gcc_toolchain);
const char* overlay_backend_name(int kind);
int overlay_backend_active();
const char* overlay_backend_last_msg();
// Reads PSX_OVERLAY_BACKEND again and forgets the active back end (tests).
void overlay_backend_reload_switch();

// The canonical form of an existing path (symbolic links resolved); 1 when it fits out.
int overlay_path_canonicalize(const char* path, char* out, size_t size);
// The canonical path of the file an open descriptor refers to.
int overlay_path_canonicalize_handle(int fd, char* out, size_t size);
const char* overlay_loader_arch_abi();
