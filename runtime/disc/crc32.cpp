// Long buffers (guest RAM in every state digest, whole disc images) are folded 64 bytes a step with
// carry-less multiplication where the processor has it; the last bytes, short buffers and processors
// without it go through zlib. Both give the same CRC.
#include "runtime/disc/crc32.h"

#include <cpuid.h>
#include <immintrin.h>
#include <zlib.h>

#include <climits>

namespace {

constexpr unsigned kLeaf1Pclmul = 1u << 1;
constexpr unsigned kLeaf1SSE41 = 1u << 19;
constexpr size_t kLane = 16;
constexpr size_t kFoldStep = 4 * kLane;

// The folding constants of the reflected polynomial 0xEDB88320 (powers of x modulo P(x), reflected
// as the reflected multiply needs them): a 128-bit lane folded 64 bytes ahead, 16 bytes ahead, the
// last 64 bits onto 32, and the polynomial with its Barrett quotient for the final remainder.
constexpr uint64_t kFold512Lo = 0x154442BD4;
constexpr uint64_t kFold512Hi = 0x1C6E41596;
constexpr uint64_t kFold128Lo = 0x1751997D0;
constexpr uint64_t kFold128Hi = 0x0CCAA009E;
constexpr uint64_t kFold64 = 0x163CD6124;
constexpr uint64_t kPoly = 0x1DB710641;
constexpr uint64_t kBarrett = 0x1F7011641;

bool fold_available()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & (kLeaf1Pclmul | kLeaf1SSE41)) == (kLeaf1Pclmul | kLeaf1SSE41);
}

__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i x, __m128i k, __m128i next)
{
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The running register over n bytes, n a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t fold_lanes(uint32_t crc, const uint8_t* p, size_t n)
{
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = load(p + kLane), x2 = load(p + 2 * kLane), x3 = load(p + 3 * kLane);
    p += kFoldStep;
    n -= kFoldStep;
    const __m128i k512 = _mm_set_epi64x(int64_t(kFold512Hi), int64_t(kFold512Lo));
    for (; n >= kFoldStep; p += kFoldStep, n -= kFoldStep) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + kLane));
        x2 = fold(x2, k512, load(p + 2 * kLane));
        x3 = fold(x3, k512, load(p + 3 * kLane));
    }
    const __m128i k128 = _mm_set_epi64x(int64_t(kFold128Hi), int64_t(kFold128Lo));
    x0 = fold(x0, k128, x1);
    x0 = fold(x0, k128, x2);
    x0 = fold(x0, k128, x3);
    for (; n >= kLane; p += kLane, n -= kLane)
        x0 = fold(x0, k128, load(p));

    // 128 bits to 64, then to 32 (appending the 32 zero bits a CRC implies), then the reflected
    // Barrett reduction to the 32-bit remainder.
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, k128, 0x10));
    const __m128i k64 = _mm_set_epi64x(0, int64_t(kFold64));
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, low32), k64, 0x00));
    const __m128i poly = _mm_set_epi64x(int64_t(kBarrett), int64_t(kPoly));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32), poly, 0x10), low32);
    t = _mm_clmulepi64_si128(t, poly, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
}

uint32_t zlib_update(uint32_t crc, const Bytef* p, size_t size)
{
    // zlib's crc32 takes and returns the finished value, the complement of the running register.
    uLong value = ~crc & 0xFFFFFFFFu;
    while (size > 0) {
        const uInt chunk = size > UINT_MAX ? UINT_MAX : uInt(size);
        value = crc32(value, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return ~uint32_t(value);
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, size_t size)
{
    static const bool folds = fold_available();
    const auto* p = static_cast<const Bytef*>(data);
    if (folds && size >= kFoldStep) {
        const size_t lanes = size & ~(kLane - 1);
        crc = fold_lanes(crc, p, lanes);
        p += lanes;
        size -= lanes;
    }
    return zlib_update(crc, p, size);
}

uint32_t crc32_compute(const void* data, size_t size) { return ~crc32_update(0xFFFFFFFFu, data, size); }
