// The CD audio input: an 8-second ring of stereo frames that the drive fills and the mixer drains.
#include <algorithm>
#include <cstring>

#include "runtime/core/psx_clock.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu_cd_audio.h"
#include "runtime/spu/spu_cd_audio_internal.h"

int16_t g_spu_cd_frames[kSpuCdRingFrames][2];
SpuCdRing g_spu_cd{};

void spu_cd_audio_reset() { g_spu_cd = SpuCdRing{}; }

void spu_cd_audio_push(const int16_t* frames, int count)
{
    if (frames == nullptr || count <= 0)
        return;
    uint32_t n = uint32_t(count);
    const int16_t* src = frames;
    // A batch larger than the ring keeps only its newest frames.
    if (n > kSpuCdRingFrames) {
        g_spu_cd.overflow_frames += n - kSpuCdRingFrames;
        src += size_t(n - kSpuCdRingFrames) * 2;
        n = kSpuCdRingFrames;
    }
    // Room is made by dropping the oldest frames.
    if (g_spu_cd.frame_count + n > kSpuCdRingFrames) {
        const uint32_t drop = g_spu_cd.frame_count + n - kSpuCdRingFrames;
        g_spu_cd.read_pos = (g_spu_cd.read_pos + drop) % kSpuCdRingFrames;
        g_spu_cd.frame_count -= drop;
        g_spu_cd.overflow_frames += drop;
    }
    uint32_t done = 0;
    while (done < n) {
        const uint32_t run = std::min(n - done, kSpuCdRingFrames - g_spu_cd.write_pos);
        std::memcpy(g_spu_cd_frames[g_spu_cd.write_pos], src + size_t(done) * 2, size_t(run) * sizeof g_spu_cd_frames[0]);
        g_spu_cd.write_pos = (g_spu_cd.write_pos + run) % kSpuCdRingFrames;
        done += run;
    }
    g_spu_cd.frame_count += n;
    g_spu_cd.push_frames += uint32_t(count);
    audio_trace_pcm(kAudioTapCdIn, frames, count);
    audio_trace_event(kAudioEventCdPush, int32_t(psx_get_cycle_count()), g_spu_cd.frame_count);
}
