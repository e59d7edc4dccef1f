// XA-ADPCM: one sector's sound groups decoded, resampled to 44,100 Hz and passed through a
// non-unity volume matrix, for the two codings at the extremes of the output size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/cdrom/cdrom_xa.h"
#include "tools/fixture/xa_encoder.h"

namespace {

std::vector<uint8_t> sector(bool stereo)
{
    const size_t frames = fixture::xa_sector_frames(stereo);
    const int channels = stereo ? 2 : 1;
    std::vector<int16_t> pcm(frames * size_t(channels));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lround(15000 * std::sin(double(i) * 0.031) + 4000 * std::sin(double(i) * 0.47)));
    fixture::XaEncoderState state;
    return fixture::xa_encode_sector(pcm.data(), frames, stereo, &state);
}

void BM_XaSector(benchmark::State& state)
{
    const bool stereo = state.range(0) != 0;
    const int32_t rate = stereo ? kXaRateHigh : kXaRateLow;
    const std::vector<uint8_t> groups = sector(stereo);
    static int16_t decoded[kXaMonoFrames][2];
    static int16_t out[kXaMaxOutFrames][2];
    const uint8_t vol[4] = {0x70, 0x10, 0x10, 0x70};
    int32_t hl[kXaHistory] = {0, 0}, hr[kXaHistory] = {0, 0};
    for (auto _ : state) {
        const int n = xa_decode_groups(groups.data(), stereo, hl, hr, decoded);
        const int m = xa_resample(decoded, n, rate, out);
        cd_apply_volume(vol, out, m);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XaSector)->Arg(1)->Arg(0)->ArgName("stereo37800");

}  // namespace
