// Integer waveforms for the demo's sounds.
#include "demo/program/assets/demo_assets.h"

#include <algorithm>
#include <limits>

namespace demo_assets {

inline constexpr int32_t kEnvelopeFull = 256;

int32_t triangle(uint32_t n, uint32_t period, int32_t amplitude)
{
    const uint32_t quarter = period / 4;
    const uint32_t phase = n % period;
    // Rises over the first quarter, falls over the next two, rises over the last.
    int32_t steps;
    if (phase < quarter)
        steps = int32_t(phase);
    else if (phase < 3 * quarter)
        steps = int32_t(2 * quarter) - int32_t(phase);
    else
        steps = int32_t(phase) - int32_t(4 * quarter);
    return int32_t(int64_t(amplitude) * steps / int32_t(quarter));
}

int32_t decay(uint32_t n, uint32_t length)
{
    if (n >= length)
        return 0;
    return int32_t(int64_t(kEnvelopeFull) * (length - n) / length);
}

int16_t clamp16(int32_t v)
{
    return int16_t(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

}  // namespace demo_assets
