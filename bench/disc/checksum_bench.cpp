// Targets: CRC-32 at least 1 GB/s, SHA-256 at least 300 MB/s, one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/disc/crc32.h"
#include "runtime/disc/sha256.h"

namespace {

// Times the two checksum functions over a repeatable byte pattern, at 2352 bytes and at 1 MiB.
// Each benchmark fills its buffer before the timed loop, hashes the whole buffer once per
// iteration and derives bytes per second from iterations times size.
std::vector<uint8_t> make_buffer(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(i * 131 + 7);
    return data;
}

void BM_Crc32(benchmark::State& state)
{
    const auto data = make_buffer(size_t(state.range(0)));
    // The result goes to DoNotOptimize, or the compiler could drop the call as unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_compute(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(2352)->Arg(1 << 20);

void BM_Sha256(benchmark::State& state)
{
    const auto data = make_buffer(size_t(state.range(0)));
    uint8_t digest[kPsxSha256DigestSize];
    for (auto _ : state) {
        psx_sha256_compute(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(2352)->Arg(1 << 20);

}  // namespace
