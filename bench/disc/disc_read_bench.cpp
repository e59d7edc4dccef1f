// Target: sequential raw reads of a 700 MB image at least 1 GB/s from the page cache, one core.
// The image is written once per run in a temporary folder and read through once before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_layout.h"
#include "tests/support/temp_folder.h"

namespace {

// Measures sequential sector reads from a generated image, as raw sectors or as user data only.
// Both benchmarks go through image(), which builds one shared Image on the first call: the
// constructor writes the file, opens it, reads it through and records the outcome. Each benchmark
// checks ok() before it starts the timed loop.
constexpr uint32_t kImageSectors = 700u * 1000u * 1000u / kSectorRawSize;
constexpr uint32_t kSectorsPerWrite = 1024;

class Image {
public:
    Image()
    {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        std::vector<uint8_t> chunk(size_t(kSectorsPerWrite) * kSectorRawSize);
        for (uint32_t lba = 0; lba < kImageSectors && f != nullptr; lba += kSectorsPerWrite) {
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = uint8_t(i * 131 + lba);
            // The last write is cut short, so the file is meant to end at exactly kImageSectors,
            // the count tested below.
            const uint32_t n = std::min(kSectorsPerWrite, kImageSectors - lba);
            std::fwrite(chunk.data(), kSectorRawSize, n, f);
        }
        if (f != nullptr)
            std::fclose(f);
        ok_ = reader_.Open(path_.string()) && reader_.GetSectorCount() == kImageSectors;
        uint8_t sector[kSectorRawSize];
        for (uint32_t lba = 0; ok_ && lba < kImageSectors; ++lba)
            ok_ = reader_.ReadRawSector(lba, sector);
    }

    bool ok() const { return ok_; }
    PS1::ISOReader& reader() { return reader_; }

private:
    // Order matters: path_ is built from folder_, and reader_ is destroyed before the folder.
    corvane_test::TempFolder folder_{"corvane_disc_bench"};
    std::filesystem::path path_ = folder_.path() / "game.bin";
    PS1::ISOReader reader_;
    bool ok_ = false;
};

Image& image()
{
    // A function-local static, so later benchmark runs don't write the image again.
    static Image instance;
    return instance;
}

template <bool kRaw>
void BM_SequentialRead(benchmark::State& state)
{
    Image& img = image();
    if (!img.ok()) {
        state.SkipWithError("could not write or read the benchmark image");
        return;
    }
    uint8_t sector[kSectorRawSize];
    uint32_t lba = 0;
    for (auto _ : state) {
        const bool ok = kRaw ? img.reader().ReadRawSector(lba, sector) : img.reader().ReadSector(lba, sector);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(sector);
        // Wraps to the first sector, as a run may read more sectors than the image has.
        lba = lba + 1 == kImageSectors ? 0 : lba + 1;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRaw ? kSectorRawSize : kSectorUserDataSize));
}
BENCHMARK_TEMPLATE(BM_SequentialRead, true)->Name("BM_SequentialRawRead");
BENCHMARK_TEMPLATE(BM_SequentialRead, false)->Name("BM_SequentialUserRead");

}  // namespace
