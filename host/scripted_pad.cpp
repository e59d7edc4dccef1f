#include "host/scripted_pad.h"

#include <iterator>

#include "platform/env_switch.h"

namespace {

inline constexpr uint16_t kReleased = 0xFFFF;
inline constexpr uint32_t kTicksPerStretch = 12;
// Up, right, down, left (the pad's bit layout) and nothing.
inline constexpr uint16_t kChoices[] = {0x0010, 0x0020, 0x0040, 0x0080, 0x0000};
// An integer hash's multipliers and shifts: every input bit reaches every output bit.
inline constexpr uint32_t kMixFirst = 0x7FEB352Du;
inline constexpr uint32_t kMixSecond = 0x846CA68Bu;
inline constexpr int kMixShiftA = 16;
inline constexpr int kMixShiftB = 15;

platform::EnvSwitch s_seed{"PSX_NET_SCRIPTED_PAD"};

uint32_t mix(uint32_t x)
{
    x ^= x >> kMixShiftA;
    x *= kMixFirst;
    x ^= x >> kMixShiftB;
    x *= kMixSecond;
    x ^= x >> kMixShiftA;
    return x;
}

}  // namespace

uint16_t scripted_pad_buttons(uint32_t tick)
{
    const uint32_t seed = uint32_t(s_seed.number(0));
    if (seed == 0)
        return kReleased;
    const uint32_t pick = mix(seed ^ mix(tick / kTicksPerStretch)) % uint32_t(std::size(kChoices));
    return uint16_t(~kChoices[pick]);
}

void scripted_pad_reload() { s_seed.reload(); }
