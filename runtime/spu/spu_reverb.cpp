// The reverb unit: reflection, comb and all-pass stages over delay lines in the work area at the
// top of SPU RAM, run once every second output frame.
#include "platform/byte_io.h"
#include "runtime/spu/spu_internal.h"

namespace {

// Reverb configuration registers, in order from 0x1F801DC0.
enum ReverbReg : int {
    kApf1Offset, kApf2Offset, kReflectVol, kComb1Vol, kComb2Vol, kComb3Vol, kComb4Vol, kWallVol,
    kApf1Vol, kApf2Vol, kSameLAddr, kSameRAddr, kComb1LAddr, kComb1RAddr, kComb2LAddr, kComb2RAddr,
    kSameLSrc, kSameRSrc, kDiffLAddr, kDiffRAddr, kComb3LAddr, kComb3RAddr, kComb4LAddr, kComb4RAddr,
    kDiffLSrc, kDiffRSrc, kApf1LAddr, kApf1RAddr, kApf2LAddr, kApf2RAddr, kInVolL, kInVolR,
};

inline constexpr uint32_t kSampleBytes = 2;

inline constexpr int kReverbRegCount = 32;

// A volume applied to a value: the exact product, so sums that reach past 16 bits (the reflection
// stages) cannot overflow 32 bits and the result is the same on every machine.
int32_t mul(int32_t v, int32_t x) { return int32_t((int64_t(v) * x) >> 15); }

// x modulo size, taken positive. Most offsets stay within one turn of the area, which needs no
// division.
int64_t wrap(int64_t x, int64_t size)
{
    if (x >= 0 && x < size)
        return x;
    if (x >= size && x - size < size)
        return x - size;
    if (x < 0 && x + size >= 0)
        return x + size;
    const int64_t m = x % size;
    return m < 0 ? m + size : m;
}

// One step's view of the unit: its registers and the work area, taken once (the step's own RAM
// writes cannot change them).
struct Unit {
    uint16_t regs[kReverbRegCount];
    int64_t base;      // work area start
    int64_t size;      // work area length
    int64_t position;  // rev_cur relative to the start

    int32_t vol(int r) const { return int16_t(regs[r]); }

    // The work-area address of register r's delay with a byte offset k, wrapped inside the area.
    uint32_t address(int r, int32_t k) const
    {
        return uint32_t(base + wrap(int64_t(regs[r]) * 8 + position + k, size)) & kSpuEvenAddrMask;
    }
    int32_t R(int r, int32_t k) const
    {
        const uint32_t a = address(r, k);
        spu_irq_check(a, kSampleBytes);
        return int16_t(platform::le_get_u16(g_spu_ram + a));
    }
    void W(int r, int32_t v) const
    {
        const uint32_t a = address(r, 0);
        spu_irq_check(a, kSampleBytes);
        platform::le_put_u16(g_spu_ram + a, uint16_t(int16_t(clamp16(v))));
    }
    int32_t comb_sum(int c1, int c2, int c3, int c4) const
    {
        int32_t sum = mul(vol(kComb1Vol), R(c1, 0));
        sum += mul(vol(kComb2Vol), R(c2, 0));
        sum += mul(vol(kComb3Vol), R(c3, 0));
        sum += mul(vol(kComb4Vol), R(c4, 0));
        return sum;
    }
};

uint32_t work_base() { return uint32_t(g_spu.regs[kRegWorkStart]) * 8; }

Unit take_unit()
{
    Unit u;
    std::copy(g_spu.regs + kRegReverbBase, g_spu.regs + kRegReverbBase + kReverbRegCount, u.regs);
    u.base = work_base();
    u.size = int64_t(kSpuRamBytes) - u.base;
    u.position = int64_t(g_spu.rev_cur) - u.base;
    return u;
}

void reflections(const Unit& u, int32_t in_l, int32_t in_r, bool enabled)
{
    const int32_t reflect = u.vol(kReflectVol), wall = u.vol(kWallVol);
    const int32_t o = u.R(kSameLAddr, -2), r = u.R(kSameLSrc, 0);
    const int32_t lin = mul(in_l, u.vol(kInVolL));
    const int32_t rin = mul(in_r, u.vol(kInVolR));
    if (enabled)
        u.W(kSameLAddr, o + mul(reflect, mul(r, wall) + lin - o));
    const int32_t t = u.R(kSameRAddr, -2), w0 = u.R(kSameRSrc, 0);
    if (enabled)
        u.W(kSameRAddr, t + mul(reflect, mul(wall, w0) + rin - t));
    const int32_t v = u.R(kDiffLAddr, -2), w = u.R(kDiffRSrc, 0);
    if (enabled)
        u.W(kDiffLAddr, v + mul(reflect, lin + mul(wall, w) - v));
    const int32_t a = u.R(kDiffRAddr, -2), b = u.R(kDiffLSrc, 0);
    if (enabled)
        u.W(kDiffRAddr, a + mul(reflect, rin + mul(wall, b) - a));
}

}  // namespace

void reverb_step(int32_t in_l, int32_t in_r, bool enabled)
{
    const Unit u = take_unit();
    const int32_t d1 = int32_t(u.regs[kApf1Offset]) * 8, d2 = int32_t(u.regs[kApf2Offset]) * 8;
    const int32_t apf1 = u.vol(kApf1Vol), apf2 = u.vol(kApf2Vol);

    reflections(u, in_l, in_r, enabled);

    int32_t n = u.comb_sum(kComb1LAddr, kComb2LAddr, kComb3LAddr, kComb4LAddr);
    int32_t o = u.comb_sum(kComb1RAddr, kComb2RAddr, kComb3RAddr, kComb4RAddr);
    n -= mul(apf1, u.R(kApf1LAddr, -d1));
    int32_t p = mul(apf1, clamp16(n));

    if (enabled)
        u.W(kApf1LAddr, n);
    const int32_t q = u.R(kApf1LAddr, -d1);
    o -= mul(apf1, u.R(kApf1RAddr, -d1));
    if (enabled)
        u.W(kApf1RAddr, o);
    p += q;

    const int32_t q2 = u.R(kApf1RAddr, -d1);
    p -= mul(u.R(kApf2LAddr, -d2), apf2);
    int32_t s = q2 + mul(apf1, clamp16(o));
    int32_t out = mul(apf2, clamp16(p));

    if (enabled)
        u.W(kApf2LAddr, p);
    const int32_t z = u.R(kApf2LAddr, -d2);
    s -= mul(apf2, u.R(kApf2RAddr, -d2));
    if (enabled)
        u.W(kApf2RAddr, s);
    out += z;

    const int32_t z2 = u.R(kApf2RAddr, -d2);
    g_spu.rev_out_l = mul(clamp16(out), int16_t(g_spu.regs[kRegRevOutL]));
    g_spu.rev_out_r = mul(clamp16(z2 + mul(apf2, clamp16(s))), int16_t(g_spu.regs[kRegRevOutR]));

    g_spu.rev_cur = (g_spu.rev_cur + kSampleBytes) & kSpuEvenAddrMask;
    if (g_spu.rev_cur < work_base())
        g_spu.rev_cur = work_base();
}
