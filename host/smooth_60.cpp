/*
 * Finds pictures that are shown more than once and softens the step to the next one by blending
 * its first showing with the old picture. Each present is compared with the stored unblended
 * frame; a repeat arms the blend, and the next different frame uses it up unless it is a scene
 * cut. For presents A A B B the screen gets A, A, the mean of A and B, B. A game that changes its
 * picture at every present never arms it.
 */
#include "host/smooth_60.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool s_enabled = false;

inline constexpr uint64_t kFnvPrime = 0x100000001B3ull;
inline constexpr uint64_t kFnvStart = 0x14650FB0739D0383ull;
// Frames larger than this are hashed and compared on about 4096 sampled pixels.
inline constexpr uint32_t kSampleAllBelow = 8192;
inline constexpr int kSampleShift = 12;
// A scene cut: over 75 % of the samples change by more than this, and the mean change is above
// kCutMeanChange.
inline constexpr int kBigChange = 320;
inline constexpr uint64_t kCutMeanChange = 360;

struct Smooth60State {
    std::vector<uint32_t> prev;
    uint64_t hash = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool valid = false;
    bool repeat_seen = false;
};

Smooth60State g_smooth_60_state;
bool s_announced = false;

// A 320 x 240 frame has 76800 pixels, so the stride is 18 and 4267 pixels are sampled. The stride
// is at least 1, which the sampling loops need to advance.
uint32_t sample_stride(uint32_t n) { return n > kSampleAllBelow - 1 ? n >> kSampleShift : 1; }

uint64_t frame_hash(const uint32_t* p, uint32_t n, uint32_t stride)
{
    uint64_t h = kFnvStart;
    for (uint32_t i = 0; i < n; i += stride)
        h = (h ^ p[i]) * kFnvPrime;
    return (uint64_t(n) ^ h) * kFnvPrime;
}

int channel_delta(uint32_t a, uint32_t b, int shift)
{
    return std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
}

bool is_scene_cut(const uint32_t* p, const uint32_t* old, uint32_t n, uint32_t stride)
{
    uint64_t samples = 0, big = 0, sum = 0;
    for (uint32_t i = 0; i < n; i += stride) {
        const int d = channel_delta(p[i], old[i], 16) + channel_delta(p[i], old[i], 8) + channel_delta(p[i], old[i], 0);
        ++samples;
        big += d > kBigChange ? 1 : 0;
        sum += uint64_t(d);
    }
    // Whole-number form of big / samples > 0.75. With 4000 samples, a cut needs more than 3000 big
    // changes and a sum above 1440000.
    const bool mostly_big = 3 * samples < 4 * big;
    const bool mean_high = kCutMeanChange * samples < sum;
    return mostly_big && mean_high;
}

void keep_frame(const uint32_t* p, uint32_t n, uint64_t hash)
{
    g_smooth_60_state.prev.assign(p, p + n);
    g_smooth_60_state.hash = hash;
}

}  // namespace

bool smooth_60_enabled() { return s_enabled; }

void smooth_60_set_enabled(bool on) { s_enabled = on; }

void smooth_60_present(uint32_t* p, int w, int h)
{
    Smooth60State& st = g_smooth_60_state;
    const uint32_t n = w > 0 && h > 0 ? uint32_t(w) * uint32_t(h) : 0;
    // An empty frame drops the history, so the next real one starts fresh.
    if (n == 0) {
        st = Smooth60State{};
        return;
    }
    const uint32_t stride = sample_stride(n);
    const uint64_t hash = frame_hash(p, n, stride);
    // A first or resized frame is only stored and shown as it is; the comparisons below need prev
    // to hold the same number of pixels.
    if (!st.valid || st.width != uint32_t(w) || st.height != uint32_t(h)) {
        keep_frame(p, n, hash);
        st.width = uint32_t(w);
        st.height = uint32_t(h);
        st.valid = true;
        st.repeat_seen = false;
        return;
    }
    // The hash may cover only samples, so equal hashes are confirmed on all pixels; different
    // hashes skip that cost.
    if (hash == st.hash && std::memcmp(p, st.prev.data(), size_t(n) * sizeof(uint32_t)) == 0) {
        st.repeat_seen = true;
        return;
    }
    if (st.repeat_seen && !is_scene_cut(p, st.prev.data(), n, stride)) {
        st.repeat_seen = false;
        st.hash = hash;
        if (!s_announced) {
            std::printf("corvane: 60 FPS smoothing active (guest timing preserved)\n");
            s_announced = true;
        }
        // prev takes the fresh pixel, not the blend. Otherwise the second showing of this picture
        // would not count as a repeat and the next blend would never be armed.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t fresh = p[i];
            p[i] = blend_pixels_half(fresh, st.prev[i]);
            st.prev[i] = fresh;
        }
        return;
    }
    st.repeat_seen = false;
    keep_frame(p, n, hash);
}

// The enabled setting and the one-time announcement survive a reset.
void smooth_60_reset()
{
    if (g_smooth_60_state.valid)
        g_smooth_60_state = Smooth60State{};
}

bool smooth_60_valid() { return g_smooth_60_state.valid; }
