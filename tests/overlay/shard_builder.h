// Real shards for the loader tests: a small C file compiled at test time into a shared object with
// the system's gcc (or tcc), placed with its manifest in a cache folder of the layout the loader
// scans. The C prelude gives the shard the guest CPU record's layout and the loader's exports.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/overlay/overlay_shard.h"

namespace shard_test {

inline constexpr uint32_t kConfigHash = 0x0000ABCD;
inline constexpr const char* kGameId = "TEST-00001";

// The prelude every shard starts with; SHARD_ABI and the exports below it are the shard's own.
inline const char* const kPrelude = R"(
#include <stdint.h>
#include <stddef.h>
typedef struct CPUState {
    uint32_t gpr[32]; uint32_t pc, hi, lo; uint32_t cop0[32], gte_data[32], gte_ctrl[32];
    uint32_t (*read_word)(uint32_t); void (*write_word)(uint32_t, uint32_t);
    uint32_t (*read_half)(uint32_t); void (*write_half)(uint32_t, uint32_t);
    uint32_t (*read_byte)(uint32_t); void (*write_byte)(uint32_t, uint32_t);
    uint64_t muldiv_ready_cycle, gte_ready_cycle;
    uint8_t ld_countdown[33]; uint8_t ld_slot, ld_last_target, ld_pending_target; int32_t ld_pending_delay;
} CPUState;
_Static_assert(offsetof(CPUState, write_word) == 536, "layout");
static void* const* svc;
static uint32_t pending;
static int flushes;
int shard_flushes(void) { return flushes; }
#ifndef SHARD_NO_INIT
void overlay_init(void* const* table) { svc = table; }
#endif
#ifndef SHARD_NO_FLUSH
void overlay_flush_cycles(void) {
    ++flushes;
    if (pending) { uint32_t n = pending; pending = 0; ((void (*)(uint32_t))svc[3])(n); }
}
#endif
)";

// The standard exports: the ABI and, when pair is non-zero, the pair id.
inline std::string standard_exports(uint32_t abi = kOverlayAbi, uint64_t pair = 0)
{
    std::string s = "uint32_t overlay_abi(void) { return " + std::to_string(abi) + "u; }\n";
    if (pair != 0)
        s += "uint64_t overlay_pair_id(void) { return " + std::to_string(pair) + "ull; }\n";
    return s;
}

// A function that sets v0, charges cycles and returns to ra.
inline std::string returning_v0(uint32_t entry, uint32_t v0, uint32_t cycles = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, "void func_%08X(CPUState* c) { c->gpr[2] = %uu; pending += %uu; c->pc = c->gpr[31]; }\n",
                  entry, v0, cycles);
    return text;
}

// The shard folder the loader reads for a game and a codegen configuration hash.
inline std::filesystem::path tag_folder(const std::filesystem::path& root, const char* backend,
                                        const std::string& game_id = kGameId, uint32_t config_hash = kConfigHash)
{
    char tag[64];
    std::snprintf(tag, sizeof tag, "cg%d_%08x_gc%08x_f%u", kOverlayContractVersion, kOverlayCodegenIdentity,
                  config_hash, kOverlayFlavour);
    return root / game_id / backend / kOverlayArchAbi / tag;
}

inline bool have_compiler(const char* cc)
{
    const std::string probe = std::string("command -v ") + cc + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Compiles kPrelude + body into folder/name (a shard file name) and writes the manifest beside it
// (none when manifest is null). Returns the shard's path, or an empty path when compiling failed.
inline std::filesystem::path build_shard(const std::filesystem::path& folder, const std::string& name,
                                         const std::string& body, const char* manifest, const char* cc = "gcc",
                                         const char* flags = "")
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path so = folder / name;
    const std::filesystem::path src = folder / (name + ".c");
    std::ofstream(src) << kPrelude << body;
    const std::string cmd = std::string(cc) + " -shared -fPIC -O1 " + flags + " -o '" + so.string() + "' '" + src.string() + "'";
    std::filesystem::remove(src.string() + ".log");
    const int rc = std::system((cmd + " 2>'" + src.string() + ".log'").c_str());
    std::filesystem::remove(src);
    if (rc != 0)
        return {};
    std::filesystem::remove(src.string() + ".log");
    if (manifest != nullptr) {
        std::string ranges = so.string();
        ranges.replace(ranges.size() - kOverlayShardExtLen, kOverlayShardExtLen, kOverlayManifestExt);
        std::ofstream(ranges, std::ios::binary) << manifest;
    }
    return so;
}

}  // namespace shard_test
