#include "platform/changed_copy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kLanes = 4;  // one 64-byte line per step
constexpr size_t kLine = kLanes * sizeof(__m128i);
constexpr int kAllEqual = 0xFFFF;

}  // namespace

// Each 64-byte line is read from both blocks once and stored only when it differs; the tail under a
// line is compared and copied whole.
void copy_changed(void* dst, const void* src, size_t n)
{
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    for (; n >= kLine; d += kLine, s += kLine, n -= kLine) {
        __m128i from[kLanes];
        __m128i same = _mm_set1_epi8(-1);
        for (size_t i = 0; i < kLanes; i++) {
            from[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s) + i);
            same = _mm_and_si128(same, _mm_cmpeq_epi8(from[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(d) + i)));
        }
        if (_mm_movemask_epi8(same) == kAllEqual)
            continue;
        for (size_t i = 0; i < kLanes; i++)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d) + i, from[i]);
    }
    if (n != 0 && std::memcmp(d, s, n) != 0)
        std::memcpy(d, s, n);
}

}  // namespace platform
