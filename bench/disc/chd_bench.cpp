// Target: sequential raw sector reads of the CHD of a 700 MB disc at 50 MB/s or more on one core.
// The disc is written once per run into a temporary folder and compressed by Debian's chdman
// (its own mix of codecs: the data hunks go to LZMA); the benchmark then reads every raw sector
// in order, as a game's loading does, so that each hunk is decompressed once. The rate printed is per
// second of CPU time, so other load on the machine does not count against it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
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

// A game disc is files of a few kinds, each kind in runs of whole files: packed assets and movie
// data that hardly compress, tables of records, text, and zero padding.
enum class Content { Packed, Records, Text, Padding };
constexpr Content kContentMix[] = {Content::Packed, Content::Records, Content::Packed, Content::Text,
                                   Content::Records, Content::Padding, Content::Packed, Content::Records};
constexpr uint32_t kRunSectors = 64;
constexpr size_t kRecordBytes = 32;

uint64_t next_noise(uint64_t* state)
{
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return *state >> 33;
}

fixture::UserSector bench_sector(uint32_t lba, uint64_t* noise)
{
    static const char* const kWords[] = {"the ", "crown ", "moth ", "of ", "light ", "door ", "key ", "north ",
                                          "stone ", "river ", "and ", "a "};
    fixture::UserSector s;
    s.data.resize(kSectorUserDataSize);
    const Content kind = kContentMix[(lba / kRunSectors) % std::size(kContentMix)];
    switch (kind) {
    case Content::Packed:
        for (uint8_t& b : s.data)
            b = uint8_t(next_noise(noise));
        break;
    case Content::Records:
        for (size_t k = 0; k < s.data.size(); ++k) {
            const size_t record = (size_t(lba) * kSectorUserDataSize + k) / kRecordBytes;
            const size_t field = k % kRecordBytes;
            s.data[k] = field < 4 ? uint8_t(record >> (8 * field)) : field < 8 ? uint8_t(next_noise(noise) & 7)
                                                                               : uint8_t(field * 3);
        }
        break;
    case Content::Text: {
        std::string text;
        while (text.size() < s.data.size())
            text += kWords[next_noise(noise) % std::size(kWords)];
        std::copy(text.begin(), text.begin() + std::ptrdiff_t(s.data.size()), s.data.begin());
        break;
    }
    case Content::Padding:
        break;
    }
    return s;
}

// The disc's folder, removed at exit.
struct BenchDisc {
    fs::path dir;
    std::string chd;  // empty when chdman is missing or failed
    ~BenchDisc()
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }
};

// The disc's CHD, made on first use.
const std::string& bench_chd()
{
    static BenchDisc disc;
    static bool made = false;
    if (made)
        return disc.chd;
    made = true;
    char pattern[] = "/tmp/corvane_chd_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return disc.chd;
    disc.dir = pattern;
    const fs::path& dir = disc.dir;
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
        disc.chd = (dir / "disc.chd").string();
    return disc.chd;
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
