// Random button mashing during the self-check's windows: a seeded xorshift generator presses a few
// of the pad's buttons, or releases them all, and holds each choice for a few presents, so the
// replays have varied input to reproduce.
#include "netplay/selfcheck/psx_selfcheck_mash.h"

#include "netplay/selfcheck/psx_selfcheck_state.h"

namespace {

constexpr uint32_t kZeroReplacement = 0xA5A5A5A5u;
constexpr uint16_t kReleased = 0xFFFF;
constexpr uint16_t kStart = 0x0008;
constexpr uint32_t kPercent = 100;
constexpr uint32_t kStartPercent = 8;
constexpr uint32_t kExtraButtons = 3;
constexpr uint32_t kHoldChoices = 3;

// The four directions, the four face buttons, L1, R1, L2, R2 in the pad's bit layout.
constexpr uint16_t kMashBits[] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                  0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr uint32_t kMashBitCount = sizeof kMashBits / sizeof kMashBits[0];

uint32_t next_random()
{
    uint32_t x = g_sc.mash_rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (x == 0)
        x = kZeroReplacement;
    g_sc.mash_rng = x;
    return x;
}

void decide()
{
    uint16_t word = kReleased;
    if (next_random() % kPercent < g_sc.set.mash_rate) {
        const uint32_t extra = next_random() % kExtraButtons;
        uint16_t pressed = kMashBits[next_random() % kMashBitCount];
        for (uint32_t i = 0; i < extra; ++i)
            pressed |= kMashBits[next_random() % kMashBitCount];
        if (next_random() % kPercent < kStartPercent)
            pressed |= kStart;
        word = uint16_t(~pressed);
        g_sc.mash_hold_left = next_random() % kHoldChoices + 1;
    } else {
        g_sc.mash_hold_left = next_random() % kHoldChoices;
    }
    if (word != g_sc.mash_word)
        ++g_sc.mash_edges;
    g_sc.mash_word = word;
}

}  // namespace

void sc_mash_reset(uint32_t seed)
{
    g_sc.mash_rng = seed;
    g_sc.mash_word = kReleased;
    g_sc.mash_hold_left = 0;
    g_sc.mash_latched_boundary = -1;
    g_sc.mash_edges = 0;
}

int psx_selfcheck_mash_override(uint16_t* buttons)
{
    const int32_t phase = psx_selfcheck_phase();
    if (!g_sc.set.mash || phase < kScIdle || phase > kScRecording || !buttons)
        return 0;
    if (g_sc.mash_latched_boundary != int64_t(g_sc.boundary)) {
        g_sc.mash_latched_boundary = g_sc.boundary;
        if (g_sc.mash_hold_left > 0)
            --g_sc.mash_hold_left;
        else
            decide();
    }
    *buttons = g_sc.mash_word;
    return 1;
}
