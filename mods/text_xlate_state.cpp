// The state that every text translation file shares, and the hash that keys its tables.
#include "mods/text_xlate_internal.h"

namespace text_xlate {

namespace {

inline constexpr uint64_t kHashStart = 0x14650FB0739D0383ull;
inline constexpr uint64_t kHashPrime = 0x100000001B3ull;

}  // namespace

State& state()
{
    static State s;
    return s;
}

uint64_t source_hash(const uint8_t* bytes, size_t n)
{
    uint64_t h = kHashStart;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ bytes[i]) * kHashPrime;
    return h;
}

}  // namespace text_xlate
