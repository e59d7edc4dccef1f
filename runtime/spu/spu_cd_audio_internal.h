// The CD audio input's ring as the SPU's own files reach it (spu_cd_audio.cpp): the frames the drive
// appended, which the mixer drains one per sample, with their counters.
#pragma once

#include <cstdint>

struct SpuCdRing {
    uint32_t read_pos, write_pos, frame_count;
    uint64_t push_frames, overflow_frames, underflow_frames;
};

inline constexpr uint32_t kSpuCdRingFrames = 352800;  // 8 seconds at 44,100 Hz

extern int16_t g_spu_cd_frames[kSpuCdRingFrames][2];
extern SpuCdRing g_spu_cd;

// Takes the oldest frame of the CD ring; false when the ring is empty. The mixer takes one every
// sample, so it is inline.
inline bool spu_cd_take(int16_t* left, int16_t* right)
{
    if (g_spu_cd.frame_count == 0)
        return false;
    *left = g_spu_cd_frames[g_spu_cd.read_pos][0];
    *right = g_spu_cd_frames[g_spu_cd.read_pos][1];
    // The read position stays below the ring's length.
    g_spu_cd.read_pos = g_spu_cd.read_pos + 1 == kSpuCdRingFrames ? 0 : g_spu_cd.read_pos + 1;
    --g_spu_cd.frame_count;
    return true;
}
