// The drive's read pipeline at the instant floor (one sector per 500 guest cycles): per sector the
// device time up to its delivery, the raw read from a page-cached image into the ring, INT1 and its
// acknowledge, and the 512-word pull through the DMA port, as a loader drains it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/disc/sector_layout.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint32_t kImageSectors = 20000;
constexpr uint32_t kSectorWords = 512;
constexpr uint32_t kStatus = 0x1F801800, kPort1 = 0x1F801801, kPort2 = 0x1F801802, kPort3 = 0x1F801803;

// Writing 0 to the status port selects register bank 0, where port 2 takes parameters and port 1
// the command. The parameters go first because the command byte starts execution.
void command(uint8_t op, std::initializer_list<uint8_t> params)
{
    cdrom_write(kStatus, 0);
    for (uint8_t p : params)
        cdrom_write(kPort2, p);
    cdrom_write(kPort1, op);
}

// Bank 1 turns port 3 into the interrupt flag register, and 0x1F clears its five bits. Bank 0 is
// restored because the data request in the benchmark loop relies on it.
void acknowledge()
{
    cdrom_write(kStatus, 1);
    cdrom_write(kPort3, 0x1F);
    cdrom_write(kStatus, 0);
}

uint8_t flag()
{
    cdrom_write(kStatus, 1);
    const uint8_t f = uint8_t(cdrom_read(kPort3) & 7);
    cdrom_write(kStatus, 0);
    return f;
}

void advance_to_flag()
{
    while (flag() == 0) {
        const uint32_t d = cdrom_cycles_to_irq(0xFF);
        // Jumps straight to the next interrupt, or creeps by one cycle when the distance is 0 or
        // 0xFFFFFFFF. The global counter and the drive must move by the same step.
        const uint32_t step = d == 0 || d == 0xFFFFFFFFu ? 1 : d;
        psx_cycle_count += step;
        cdrom_advance(step);
    }
}

void start_read()
{
    // Setloc in BCD to 00:02:00, which is sector 0 of the image since the first two seconds are
    // the pregap; 0x06 then starts the read.
    command(0x02, {0x00, 0x02, 0x00});
    acknowledge();
    command(0x06, {});
    acknowledge();
}

void BM_InstantSectorWithDmaPull(benchmark::State& state)
{
    corvane_test::TempFolder folder{"corvane_cdrom_bench"};
    const std::filesystem::path path = folder.path() / "game.bin";
    {
        std::vector<uint8_t> sector(kSectorRawSize);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        for (uint32_t lba = 0; lba < kImageSectors && f != nullptr; ++lba) {
            for (size_t i = 0; i < sector.size(); ++i)
                sector[i] = uint8_t(i * 131 + lba);
            // Set after the fill, which overwrites this byte in every sector.
            sector[kSectorModeOffset] = kSectorMode2;
            std::fwrite(sector.data(), 1, sector.size(), f);
        }
        if (f != nullptr)
            std::fclose(f);
    }
    cdrom_init(path.c_str());
    if (cdrom_has_disc() == 0) {
        state.SkipWithError("could not write or open the benchmark image");
        return;
    }
    cdrom_set_game_speed(0);
    cdrom_notify_game_started();
    cdrom_set_instant_rate(4096);
    start_read();
    uint32_t sectors = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        advance_to_flag();
        acknowledge();
        cdrom_write(kPort3, 0x80);
        for (uint32_t w = 0; w < kSectorWords; ++w)
            sum += cdrom_dma_read();
        cdrom_write(kPort3, 0x00);
        // After 19999 sectors, one before the image ends, the read is paused and restarted at the
        // front with the clock stopped, so the restart is not measured.
        if (++sectors == kImageSectors - 1) {
            state.PauseTiming();
            command(0x09, {});
            acknowledge();
            start_read();
            sectors = 0;
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSectorWords * 4);
    // Moves the drive off the image before the folder object is destroyed.
    cdrom_init("/nonexistent/none.bin");
}
BENCHMARK(BM_InstantSectorWithDmaPull);

}  // namespace
