// Long buffers (guest RAM in every state digest, whole disc images) are folded 64 bytes a step with
// carry-less multiplication where the processor has it, and 256 bytes a step in four 64-byte
// registers where it multiplies those as well; the last bytes, short buffers and processors without
// it go through zlib. All give the same CRC.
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
constexpr size_t kWide = 4 * kLane;  // one 64-byte register of four lanes
constexpr size_t kWideStep = 4 * kWide;

// The folding constants of the reflected polynomial 0xEDB88320 (powers of x modulo P(x), reflected
// as the reflected multiply needs them): a 128-bit lane folded 256 bytes ahead, 64 bytes ahead and
// 16 bytes ahead, the last 64 bits onto 32, and the polynomial with its Barrett quotient for the
// final remainder.
constexpr uint64_t kFold2048Lo = 0x11542778A;
constexpr uint64_t kFold2048Hi = 0x1322D1430;
constexpr uint64_t kFold512Lo = 0x154442BD4;
constexpr uint64_t kFold512Hi = 0x1C6E41596;
constexpr uint64_t kFold128Lo = 0x1751997D0;
constexpr uint64_t kFold128Hi = 0x0CCAA009E;
constexpr uint64_t kFold64 = 0x163CD6124;
constexpr uint64_t kPoly = 0x1DB710641;
constexpr uint64_t kBarrett = 0x1F7011641;

// The 64-byte fold's four lanes, the first byte's lane first.
struct Lanes {
    __m128i x[4];
};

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

bool wide_available() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq"); }

// The remaining n bytes (a multiple of 16) folded into the lanes, then the running register.
__attribute__((target("pclmul,sse4.1"))) uint32_t finish_lanes(Lanes lanes, const uint8_t* p, size_t n)
{
    __m128i x0 = lanes.x[0], x1 = lanes.x[1], x2 = lanes.x[2], x3 = lanes.x[3];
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

// The running register over n bytes, n a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t fold_lanes(uint32_t crc, const uint8_t* p, size_t n)
{
    const Lanes lanes{{_mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc))), load(p + kLane), load(p + 2 * kLane),
                       load(p + 3 * kLane)}};
    return finish_lanes(lanes, p + kFoldStep, n - kFoldStep);
}

// Every lane of x folded ahead by the distance of k, onto next.
__attribute__((target("avx512f,vpclmulqdq"))) __m512i fold_wide(__m512i x, __m512i k, __m512i next)
{
    constexpr int kXor3 = 0x96;  // the truth table of a ^ b ^ c
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next, kXor3);
}

__attribute__((target("avx512f,vpclmulqdq"))) __m512i load_wide(const uint8_t* p) { return _mm512_loadu_si512(p); }

// The pair of fold constants in each of the four lanes.
__attribute__((target("avx512f,vpclmulqdq"))) __m512i every_lane(uint64_t lo, uint64_t hi)
{
    return _mm512_set_epi64(int64_t(hi), int64_t(lo), int64_t(hi), int64_t(lo), int64_t(hi), int64_t(lo), int64_t(hi), int64_t(lo));
}

// The running register over n bytes, n a multiple of 16 and at least 256: four 64-byte registers
// fold 256 bytes a step, then fold onto one another into the four lanes of the 64-byte fold.
__attribute__((target("avx512f,vpclmulqdq"))) uint32_t fold_lanes_wide(uint32_t crc, const uint8_t* p, size_t n)
{
    __m512i z0 = _mm512_xor_si512(load_wide(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(crc))));
    __m512i z1 = load_wide(p + kWide), z2 = load_wide(p + 2 * kWide), z3 = load_wide(p + 3 * kWide);
    p += kWideStep;
    n -= kWideStep;
    const __m512i k2048 = every_lane(kFold2048Lo, kFold2048Hi);
    for (; n >= kWideStep; p += kWideStep, n -= kWideStep) {
        z0 = fold_wide(z0, k2048, load_wide(p));
        z1 = fold_wide(z1, k2048, load_wide(p + kWide));
        z2 = fold_wide(z2, k2048, load_wide(p + 2 * kWide));
        z3 = fold_wide(z3, k2048, load_wide(p + 3 * kWide));
    }
    const __m512i k512 = every_lane(kFold512Lo, kFold512Hi);
    z1 = fold_wide(z0, k512, z1);
    z2 = fold_wide(z1, k512, z2);
    z3 = fold_wide(z2, k512, z3);
    alignas(kWide) uint8_t folded[kWide];
    _mm512_store_si512(folded, z3);
    const Lanes lanes{{load(folded), load(folded + kLane), load(folded + 2 * kLane), load(folded + 3 * kLane)}};
    return finish_lanes(lanes, p, n);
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
    static const bool wide = folds && wide_available();
    const auto* p = static_cast<const Bytef*>(data);
    if (folds && size >= kFoldStep) {
        const size_t lanes = size & ~(kLane - 1);
        crc = wide && lanes >= kWideStep ? fold_lanes_wide(crc, p, lanes) : fold_lanes(crc, p, lanes);
        p += lanes;
        size -= lanes;
    }
    return zlib_update(crc, p, size);
}

uint32_t crc32_compute(const void* data, size_t size) { return ~crc32_update(kCrc32Start, data, size); }
