// The disc patch hook runs on every sector the drive reads. Measured: a raw Form 1 sector with
// nothing indexed under it (the common case), and one with a raw write and a user write (both
// passes), against a plan of 200 further disc writes on other sectors.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "runtime/core/memory.h"
#include "runtime/interp/interp_fallback.h"
#include "tests/mods/mod_runtime_fixture.h"

namespace {

using namespace mods_test;

constexpr uint32_t kPatchedSector = 2;
constexpr uint32_t kSpreadWrites = 200;

struct Plan {
    Plan()
    {
        memory_init(store.folder.write_blank_bios().c_str());
        interp_install_dispatch_fallback();
        std::string bytes;
        for (uint32_t lba = 0; lba < kDiscSectors; ++lba) {
            const std::vector<uint8_t> s = stock_sector(lba);
            bytes.append(s.begin(), s.end());
        }
        const std::filesystem::path disc = store.write("disc.bin", bytes);
        std::string body;
        for (uint32_t i = 0; i < kSpreadWrites; ++i) {
            const uint32_t lba = (i % 2) ? 5 : 6, k = 100 + i * 4;
            body += disc_write("disc_raw", uint64_t(lba) * CorvaneV4::kModRawSectorSize + k,
                               hex({stock_byte(lba, k)}), "00");
        }
        body += disc_write("disc_raw", kPatchedSector * CorvaneV4::kModRawSectorSize + 40,
                           hex({stock_byte(kPatchedSector, 40)}), "01");
        body += disc_write("disc_user", kPatchedSector * CorvaneV4::kModUserSectorSize + 50,
                           hex({stock_user_byte(kPatchedSector * CorvaneV4::kModUserSectorSize + 50)}), "02");
        store.install(package_with(body));
        std::string error;
        ok = CorvaneV4::mod_runtime_initialize(store.root(), "SLUS-00001", kEntryPc, "", &error) &&
             CorvaneV4::mod_runtime_commit(disc, &error);
        mod_runtime_enable_disc_patches();
    }
    Store store;
    bool ok = false;
};

void run(benchmark::State& state, uint32_t lba)
{
    static Plan plan;
    if (!plan.ok) {
        state.SkipWithError("the plan could not be committed");
        return;
    }
    const std::vector<uint8_t> stock = stock_sector(lba);
    std::vector<uint8_t> sector = stock;
    // The copy of the stock sector (the drive's read) is timed too: a patched sector's guards must
    // meet stock bytes every time.
    for (auto _ : state) {
        std::memcpy(sector.data(), stock.data(), sector.size());
        mod_runtime_patch_disc_sector(lba, 1, sector.data(), int(sector.size()));
        benchmark::DoNotOptimize(sector.data());
    }
}

void BM_SectorWithNothingIndexed(benchmark::State& state) { run(state, 1); }
void BM_SectorWithRawAndUserWrites(benchmark::State& state) { run(state, kPatchedSector); }

BENCHMARK(BM_SectorWithNothingIndexed);
BENCHMARK(BM_SectorWithRawAndUserWrites);

}  // namespace
