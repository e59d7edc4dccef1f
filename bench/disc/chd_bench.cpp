// Target: sequential raw sector reads of the CHD of a 700 MB disc at 50 MB/s or more on one core.
// The disc is written once per run into a temporary folder and compressed by Debian's chdman
// (its own mix of codecs: the data hunks go to LZMA); the benchmark then reads every raw sector
// in order, as a game's loading does, so that each hunk is decompressed once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/disc/chd_tracks.h"
#include "tests/guest/run_program.h"
#include "tools/fixture/disc_image.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDiscSectors = 300000;  // 705.6 MB of raw sectors
// One sector in this many holds incompressible bytes (packed assets); the rest are structured
// data of low entropy (tables, code, text).
constexpr uint32_t kPackedSectorEvery = 4;

fixture::UserSector bench_sector(uint32_t i, uint64_t* noise)
{
    fixture::UserSector s;
    s.data.resize(kSectorUserDataSize);
    const bool packed = i % kPackedSectorEvery == 0;
    for (size_t k = 0; k < s.data.size(); ++k) {
        *noise = *noise * 6364136223846793005ull + 1442695040888963407ull;
        s.data[k] = packed ? uint8_t(*noise >> 56) : uint8_t(((k * 7 + i * 13) >> 3) ^ ((*noise >> 60) & 1));
    }
    return s;
}

// The disc's CHD path, made on first use; empty when chdman is missing or fails.
const std::string& bench_chd()
{
    static std::string path;
    static bool made = false;
    if (made)
        return path;
    made = true;
    char pattern[] = "/tmp/corvane_chd_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return path;
    const fs::path dir = pattern;
    {
        std::ofstream bin(dir / "disc.bin", std::ios::binary);
        uint8_t raw[kSectorRawSize];
        uint64_t noise = 1;
        std::string error;
        for (uint32_t lba = 0; lba < kDiscSectors; ++lba) {
            fixture::encode_mode2_sector(bench_sector(lba, &noise), lba, raw, &error);
            bin.write(reinterpret_cast<const char*>(raw), sizeof raw);
        }
        std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    }
    const int rc = test_support::run_program({"chdman", "createcd", "-i", (dir / "disc.cue").string(), "-o",
                                              (dir / "disc.chd").string()},
                                             dir / "chdman.log");
    fs::remove(dir / "disc.bin");
    if (rc == 0)
        path = (dir / "disc.chd").string();
    return path;
}

void BM_ChdSequentialRawReads(benchmark::State& state)
{
    const std::string& chd = bench_chd();
    if (chd.empty()) {
        state.SkipWithError("chdman (mame-tools) could not make the disc image");
        return;
    }
    uint8_t sector[kSectorRawSize];
    uint64_t bytes = 0;
    for (auto _ : state) {
        PS1::CHDState disc;
        std::vector<PS1::CDTrack> tracks;
        if (!PS1::chd_open_state(chd, &disc, &tracks)) {
            state.SkipWithError("the image did not open");
            return;
        }
        for (uint32_t lba = 0; lba < disc.total_frames; ++lba) {
            if (!PS1::read_chd_raw(disc, lba, sector, nullptr)) {
                state.SkipWithError("a sector did not read");
                return;
            }
            benchmark::DoNotOptimize(sector);
        }
        bytes += uint64_t(disc.total_frames) * kSectorRawSize;
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ChdSequentialRawReads)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
