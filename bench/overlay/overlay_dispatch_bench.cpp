// The common path of native overlay dispatch: a candidate proven by page generations and called,
// and an interpreted address whose miss is remembered. The shard is built with gcc at start-up.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "platform/byte_io.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/disc/crc32.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/overlay/overlay_lazy.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_loader_state.h"
#include "tests/overlay/shard_builder.h"
#include "tests/support/temp_folder.h"

namespace {

// Places a three-instruction function in guest RAM, builds a native shard for it and times the
// loader's dispatch by address. The shard's manifest carries the entry address and a CRC of the
// guest bytes, which ties the native code to what RAM holds. Both benchmarks share one lazily
// built Setup, so the loader is initialised once.
inline constexpr uint32_t kEntry = 0x80140000;
inline constexpr uint32_t kMissAddress = 0x80150000;
inline constexpr uint32_t kReturn = 0x80001230;
inline constexpr uint32_t kCode[] = {0x24020001, 0x03E00008, 0};  // addiu v0, zero, 1; jr ra; nop

struct Setup {
    corvane_test::TempFolder folder{"corvane_bench_overlay"};
    bool ready = false;

    Setup()
    {
        memory_init(folder.write_blank_bios().c_str());
        interp_install_dispatch_fallback();
        uint8_t* ram = memory_get_ram_ptr();
        for (size_t i = 0; i < 3; ++i)
            platform::le_put_u32(ram + (kEntry & 0x1FFFFF) + i * 4, kCode[i]);
        // Computed from RAM after the code is written, so the manifest describes the bytes the
        // guest really has. The mask turns 0x80140000 into RAM offset 0x140000.
        const uint32_t crc = crc32_compute(ram + (kEntry & 0x1FFFFF), sizeof kCode);
        char man[128];
        std::snprintf(man, sizeof man, "F %08X %08X\nR %08X C\n", kEntry, crc, kEntry);
        char name[32];
        std::snprintf(name, sizeof name, "%08X_00000001.so", ovl_derive_region(kEntry & 0x1FFFFF));
        const std::filesystem::path root = folder.path() / "cache";
        // An empty result means the build failed, and leaves ready false.
        ready = !shard_test::build_shard(shard_test::tag_folder(root, "gcc"), name,
                                         shard_test::standard_exports() + shard_test::returning_v0(kEntry, 1, 3), man)
                     .empty();
        g_psx_cps_mode = 1;
        // Comes after the build, so the shard is already in the cache folder when the loader
        // starts.
        overlay_loader_init(root.c_str(), shard_test::kGameId, shard_test::kConfigHash);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_NativeDispatch(benchmark::State& state)
{
    if (!setup().ready) {
        state.SkipWithError("gcc could not build the shard");
        return;
    }
    CPUState cpu{};
    for (auto _ : state) {
        // Register 31 is the return address, set afresh so each call starts with the same one.
        cpu.gpr[31] = kReturn;
        benchmark::DoNotOptimize(overlay_loader_dispatch(&cpu, kEntry));
    }
}
BENCHMARK(BM_NativeDispatch);

void BM_RememberedMiss(benchmark::State& state)
{
    // The ready flag is not consulted, because this address has no entry in the shard and the
    // benchmark works without it.
    setup();
    CPUState cpu{};
    for (auto _ : state)
        benchmark::DoNotOptimize(overlay_loader_dispatch(&cpu, kMissAddress));
}
BENCHMARK(BM_RememberedMiss);

}  // namespace
