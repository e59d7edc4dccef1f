/*
 * Turns a byte stream into a SHA-256 digest, whatever sizes the pieces arrive in. A context goes
 * through init, then updates, then final: update compresses full blocks and keeps the remainder in
 * the context's buffer, and final pads that remainder and writes the state out big-endian. Blocks
 * reach the compression through sha256_compress, which picks the scalar or the SHA-extension form
 * once per process. Both forms use the same round constants and update the eight state words in
 * place.
 */
#include "runtime/disc/sha256.h"

#include <cpuid.h>
#include <cstring>
#include <immintrin.h>

#include "runtime/disc/sha256_internal.h"

namespace {

constexpr uint32_t kSha256Initial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr uint32_t kSha256Round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr size_t kLengthFieldSize = 8;

// n must be 1 to 31: a shift by 32, which n = 0 would cause, is undefined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t be_get_u32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// One round on the working variables named in rotated order, so no variables are moved between rounds.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, k, w)                                  \
    do {                                                                          \
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) +         \
                            (g ^ (e & (f ^ g))) + (k) + (w);                        \
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) +             \
                            ((a & b) | (c & (a | b)));                              \
        d += t1;                                                                  \
        h = t1 + t2;                                                              \
    } while (0)

}  // namespace

void sha256_compress_scalar(uint32_t state[8], const uint8_t* block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = be_get_u32(block + 4 * i);
    // Each later word mixes the ones 16, 15, 7 and 2 places back, so the words must be made in
    // rising order: w[18] already needs w[16].
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; i += 8) {
        // After eight rounds each name is back in its starting role, which is why the loop steps
        // by 8 and a to h can be added to state[0] to state[7] in plain order.
        SHA256_ROUND(a, b, c, d, e, f, g, h, kSha256Round[i + 0], w[i + 0]);
        SHA256_ROUND(h, a, b, c, d, e, f, g, kSha256Round[i + 1], w[i + 1]);
        SHA256_ROUND(g, h, a, b, c, d, e, f, kSha256Round[i + 2], w[i + 2]);
        SHA256_ROUND(f, g, h, a, b, c, d, e, kSha256Round[i + 3], w[i + 3]);
        SHA256_ROUND(e, f, g, h, a, b, c, d, kSha256Round[i + 4], w[i + 4]);
        SHA256_ROUND(d, e, f, g, h, a, b, c, kSha256Round[i + 5], w[i + 5]);
        SHA256_ROUND(c, d, e, f, g, h, a, b, kSha256Round[i + 6], w[i + 6]);
        SHA256_ROUND(b, c, d, e, f, g, h, a, kSha256Round[i + 7], w[i + 7]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#undef SHA256_ROUND

// The same compression on the x86 SHA extensions. The state is kept as the ABEF/CDGH halves the
// instructions expect; each of the 16 groups does four rounds and extends the message schedule.
__attribute__((target("sha,sse4.1,ssse3"))) void sha256_compress_hw(uint32_t state[8], const uint8_t* block)
{
    // Reverses the bytes within each 32-bit lane, as the message words are big-endian: result byte
    // 0 comes from source byte 3.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // Lanes are named from high to low. The load gives d c b a; 0xB1 swaps neighbours to c d a b,
    // and 0x1B reverses the other half to e f g h, so one align and one blend can join the halves
    // as abef and cdgh.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    const __m128i abef_start = abef;
    const __m128i cdgh_start = cdgh;

    __m128i m[4];
#pragma GCC unroll 16
    // m is a ring of 16 schedule words: when group g adds its constants, m[g & 3] holds words 4g
    // to 4g + 3.
    for (int g = 0; g < 16; ++g) {
        if (g < 4)
            m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)), byte_swap);
        __m128i msg = _mm_add_epi32(m[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kSha256Round[4 * g])));
        // Two rounds use the low two lanes of msg. The result is the new abef, while the old abef
        // serves as the new cdgh, so the two variables swap roles and the second call swaps them
        // back.
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
        // Finishes the four words for group g + 1; carry holds the words 7 places back. At g = 3
        // these are words 9 to 12, giving words 16 to 19; g = 14 yields the last, 60 to 63.
        if (g >= 3 && g <= 14) {
            const __m128i carry = _mm_alignr_epi8(m[g & 3], m[(g + 3) & 3], 4);
            m[(g + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(g + 1) & 3], carry), m[g & 3]);
        }
        msg = _mm_shuffle_epi32(msg, 0x0E);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
        // Begins the words of group g + 3 from the oldest four in the ring. This overwrites m[(g +
        // 3) & 3], so it must follow the carry step, which still reads it.
        if (g >= 1 && g <= 12)
            m[(g + 3) & 3] = _mm_sha256msg1_epu32(m[(g + 3) & 3], m[g & 3]);
    }
    abef = _mm_add_epi32(abef, abef_start);
    cdgh = _mm_add_epi32(cdgh, cdgh_start);

    // Undoes the shuffles made at the start: the halves of feba and dchg regroup as a b c d for
    // state[0] to state[3] and e f g h for state[4] to state[7].
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

bool sha256_hw_available()
{
    constexpr unsigned kLeaf1SSSE3 = 1u << 9, kLeaf1SSE41 = 1u << 19, kLeaf7SHA = 1u << 29;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & (kLeaf1SSSE3 | kLeaf1SSE41)) != (kLeaf1SSSE3 | kLeaf1SSE41))
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & kLeaf7SHA) != 0;
}

namespace {

using CompressFn = void (*)(uint32_t*, const uint8_t*);

// Chosen on first use (callers may hash during static start-up); both forms give identical digests.
inline void sha256_compress(uint32_t state[8], const uint8_t* block)
{
    // C++ initialises a function-local static once, even when several threads arrive first, so
    // later blocks skip the CPUID queries.
    static const CompressFn compress = sha256_hw_available() ? sha256_compress_hw : sha256_compress_scalar;
    compress(state, block);
}

}  // namespace

void psx_sha256_init(PsxSha256Ctx* ctx)
{
    std::memcpy(ctx->state, kSha256Initial, sizeof ctx->state);
    ctx->total = 0;
    ctx->fill = 0;
}

void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->total += size;
    if (ctx->fill != 0) {
        // Example: with 60 bytes held and 10 arriving, 4 complete the block, and the other 6 go
        // into the emptied buffer at the end.
        const size_t take = size < kPsxSha256BlockSize - ctx->fill ? size : kPsxSha256BlockSize - ctx->fill;
        std::memcpy(ctx->buffer + ctx->fill, p, take);
        ctx->fill += take;
        p += take;
        size -= take;
        if (ctx->fill < kPsxSha256BlockSize)
            return;
        sha256_compress(ctx->state, ctx->buffer);
        ctx->fill = 0;
    }
    while (size >= kPsxSha256BlockSize) {
        sha256_compress(ctx->state, p);
        p += kPsxSha256BlockSize;
        size -= kPsxSha256BlockSize;
    }
    if (size != 0) {
        std::memcpy(ctx->buffer, p, size);
        ctx->fill = size;
    }
}

void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[kPsxSha256DigestSize])
{
    const uint64_t bits = ctx->total * 8;
    size_t fill = ctx->fill;
    ctx->buffer[fill++] = 0x80;
    // Example: 55 held bytes become 56 with the marker and the length still fits; 56 become 57, so
    // this block is zero-filled and the length goes into a second one.
    if (fill > kPsxSha256BlockSize - kLengthFieldSize) {
        std::memset(ctx->buffer + fill, 0, kPsxSha256BlockSize - fill);
        sha256_compress(ctx->state, ctx->buffer);
        fill = 0;
    }
    std::memset(ctx->buffer + fill, 0, kPsxSha256BlockSize - kLengthFieldSize - fill);
    for (size_t i = 0; i < kLengthFieldSize; ++i)
        ctx->buffer[kPsxSha256BlockSize - 1 - i] = uint8_t(bits >> (8 * i));
    sha256_compress(ctx->state, ctx->buffer);
    for (int i = 0; i < 8; ++i) {
        out[4 * i + 0] = uint8_t(ctx->state[i] >> 24);
        out[4 * i + 1] = uint8_t(ctx->state[i] >> 16);
        out[4 * i + 2] = uint8_t(ctx->state[i] >> 8);
        out[4 * i + 3] = uint8_t(ctx->state[i]);
    }
    ctx->fill = 0;
}

void psx_sha256_compute(const void* data, size_t size, uint8_t out[kPsxSha256DigestSize])
{
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, size);
    psx_sha256_final(&ctx, out);
}
