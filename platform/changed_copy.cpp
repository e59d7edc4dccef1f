#include "platform/changed_copy.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kLine = 64;
constexpr size_t kSseLanes = kLine / sizeof(__m128i);
constexpr int kAllEqual = 0xFFFF;

// The tail under a line, compared and copied whole; whether it differed.
bool copy_tail(uint8_t* d, const uint8_t* s, size_t n)
{
    if (n == 0 || std::memcmp(d, s, n) == 0)
        return false;
    std::memcpy(d, s, n);
    return true;
}

bool copy_changed_sse2(uint8_t* d, const uint8_t* s, size_t n)
{
    bool changed = false;
    for (; n >= kLine; d += kLine, s += kLine, n -= kLine) {
        __m128i from[kSseLanes];
        __m128i same = _mm_set1_epi8(-1);
        for (size_t i = 0; i < kSseLanes; i++) {
            from[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s) + i);
            same = _mm_and_si128(same, _mm_cmpeq_epi8(from[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(d) + i)));
        }
        if (_mm_movemask_epi8(same) == kAllEqual)
            continue;
        for (size_t i = 0; i < kSseLanes; i++)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d) + i, from[i]);
        changed = true;
    }
    return copy_tail(d, s, n) || changed;
}

// The same with a line in two 32-byte registers: half the loads and one test per line, which
// matters because a restore from the caches runs at the speed of its instructions, not of memory.
__attribute__((target("avx2"))) bool copy_changed_avx2(uint8_t* d, const uint8_t* s, size_t n)
{
    bool changed = false;
    for (; n >= kLine; d += kLine, s += kLine, n -= kLine) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s) + 1);
        const __m256i diff = _mm256_or_si256(_mm256_xor_si256(lo, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d))),
                                             _mm256_xor_si256(hi, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d) + 1)));
        if (_mm256_testz_si256(diff, diff))
            continue;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d) + 1, hi);
        changed = true;
    }
    return copy_tail(d, s, n) || changed;
}

}  // namespace

// Each 64-byte line is read from both blocks once and stored only when it differs; the tail under a
// line is compared and copied whole.
bool copy_changed(void* dst, const void* src, size_t n)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    return avx2 ? copy_changed_avx2(d, s, n) : copy_changed_sse2(d, s, n);
}

}  // namespace platform
