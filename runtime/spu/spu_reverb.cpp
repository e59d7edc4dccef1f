// The reverb unit: reflection, comb and all-pass stages over delay lines in the work area at the
// top of SPU RAM, run once every second output frame. Its registers cannot change during a render
// call, so the call takes the unit once: the volumes, and every delay's offset inside the work area
// already wrapped, which leaves one addition and one compare per access.
#include "platform/byte_io.h"
#include "runtime/spu/spu_reverb.h"
#include "runtime/spu/spu_state.h"

namespace {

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

uint32_t work_base() { return uint32_t(g_spu.regs[kRegWorkStart]) * 8; }

// The reverb's RAM accesses at the current position; with kCheck each one asks the IRQ check.
template <bool kCheck>
struct Access {
    const SpuReverbUnit& u;
    uint32_t at_position;  // the area's start plus rev_cur's offset inside it, wrapped and even

    // The area ends where RAM ends, so a line's address wraps once it reaches the end of RAM.
    uint32_t address(uint32_t offset) const
    {
        const uint32_t a = at_position + offset;
        return a >= kSpuRamBytes ? a - u.size : a;
    }
    int32_t R(uint32_t offset) const
    {
        const uint32_t a = address(offset);
        if (kCheck)
            spu_irq_check(a, kSpuSampleBytes);
        return int16_t(platform::le_get_u16(g_spu_ram + a));
    }
    void W(int r, int32_t v) const
    {
        if (!u.enabled)
            return;
        const uint32_t a = address(u.at[r]);
        if (kCheck)
            spu_irq_check(a, kSpuSampleBytes);
        platform::le_put_u16(g_spu_ram + a, uint16_t(int16_t(clamp16(v))));
        g_spu_ram_written.note(a);
    }
    int32_t at(int r) const { return R(u.at[r]); }
    int32_t behind(int r) const { return R(u.behind[r]); }
    int32_t comb_sum(int c1, int c2, int c3, int c4) const
    {
        int32_t sum = mul(u.vol[kRevComb1Vol], at(c1));
        sum += mul(u.vol[kRevComb2Vol], at(c2));
        sum += mul(u.vol[kRevComb3Vol], at(c3));
        sum += mul(u.vol[kRevComb4Vol], at(c4));
        return sum;
    }
};

template <bool kCheck>
void reflections(const Access<kCheck>& m, int32_t in_l, int32_t in_r)
{
    const SpuReverbUnit& u = m.u;
    const int32_t reflect = u.vol[kRevReflectVol], wall = u.vol[kRevWallVol];
    const int32_t o = m.behind(kRevSameLAddr), r = m.at(kRevSameLSrc);
    const int32_t lin = mul(in_l, u.vol[kRevInVolL]);
    const int32_t rin = mul(in_r, u.vol[kRevInVolR]);
    m.W(kRevSameLAddr, o + mul(reflect, mul(r, wall) + lin - o));
    const int32_t t = m.behind(kRevSameRAddr), w0 = m.at(kRevSameRSrc);
    m.W(kRevSameRAddr, t + mul(reflect, mul(wall, w0) + rin - t));
    const int32_t v = m.behind(kRevDiffLAddr), w = m.at(kRevDiffRSrc);
    m.W(kRevDiffLAddr, v + mul(reflect, lin + mul(wall, w) - v));
    const int32_t a = m.behind(kRevDiffRAddr), b = m.at(kRevDiffLSrc);
    m.W(kRevDiffRAddr, a + mul(reflect, rin + mul(wall, b) - a));
}

template <bool kCheck>
void step(const Access<kCheck>& m, int32_t in_l, int32_t in_r)
{
    const SpuReverbUnit& u = m.u;
    const int32_t apf1 = u.vol[kRevApf1Vol], apf2 = u.vol[kRevApf2Vol];

    reflections(m, in_l, in_r);

    int32_t n = m.comb_sum(kRevComb1LAddr, kRevComb2LAddr, kRevComb3LAddr, kRevComb4LAddr);
    int32_t o = m.comb_sum(kRevComb1RAddr, kRevComb2RAddr, kRevComb3RAddr, kRevComb4RAddr);
    n -= mul(apf1, m.behind(kRevApf1LAddr));
    int32_t p = mul(apf1, clamp16(n));

    m.W(kRevApf1LAddr, n);
    const int32_t q = m.behind(kRevApf1LAddr);
    o -= mul(apf1, m.behind(kRevApf1RAddr));
    m.W(kRevApf1RAddr, o);
    p += q;

    const int32_t q2 = m.behind(kRevApf1RAddr);
    p -= mul(m.behind(kRevApf2LAddr), apf2);
    int32_t s = q2 + mul(apf1, clamp16(o));
    int32_t out = mul(apf2, clamp16(p));

    m.W(kRevApf2LAddr, p);
    const int32_t z = m.behind(kRevApf2LAddr);
    s -= mul(apf2, m.behind(kRevApf2RAddr));
    m.W(kRevApf2RAddr, s);
    out += z;

    const int32_t z2 = m.behind(kRevApf2RAddr);
    g_spu.rev_out_l = mul(clamp16(out), u.out_l);
    g_spu.rev_out_r = mul(clamp16(z2 + mul(apf2, clamp16(s))), u.out_r);
}

// The delay each address register reads behind its line: one sample for the reflections, the
// all-pass offsets for the all-pass lines.
int32_t behind_bytes(int r, const uint16_t* regs)
{
    switch (r) {
    case kRevSameLAddr:
    case kRevSameRAddr:
    case kRevDiffLAddr:
    case kRevDiffRAddr:
        return -int32_t(kSpuSampleBytes);
    case kRevApf1LAddr:
    case kRevApf1RAddr:
        return -int32_t(regs[kRevApf1Offset]) * 8;
    case kRevApf2LAddr:
    case kRevApf2RAddr:
        return -int32_t(regs[kRevApf2Offset]) * 8;
    default:
        return 0;
    }
}

}  // namespace

SpuReverbUnit reverb_unit(bool enabled)
{
    SpuReverbUnit u;
    const uint16_t* regs = g_spu.regs + kRegReverbBase;
    u.base = work_base();
    u.size = kSpuRamBytes - u.base;
    u.enabled = enabled;
    for (int r = 0; r < kSpuReverbRegs; ++r) {
        u.vol[r] = int16_t(regs[r]);
        u.at[r] = uint32_t(wrap(int64_t(regs[r]) * 8, u.size));
        u.behind[r] = uint32_t(wrap(int64_t(regs[r]) * 8 + behind_bytes(r, regs), u.size));
    }
    u.out_l = int16_t(g_spu.regs[kRegRevOutL]);
    u.out_r = int16_t(g_spu.regs[kRegRevOutR]);
    // Every access lies in the area, from its start (a whole unit) to the end of RAM.
    u.irq_in_area = g_spu.regs[kRegIrqAddr] >= g_spu.regs[kRegWorkStart];
    u.quiet = !u.enabled && u.out_l == 0 && u.out_r == 0;
    return u;
}

void reverb_run(const SpuReverbUnit& u, bool irq_check, int32_t in_l, int32_t in_r)
{
    // Every offset is even, so an even position gives even addresses (the area's start is a whole
    // unit).
    const uint32_t position = uint32_t(wrap(int64_t(g_spu.rev_cur) - u.base, u.size)) & kSpuEvenAddrMask;
    if (irq_check)
        step(Access<true>{u, u.base + position}, in_l, in_r);
    else
        step(Access<false>{u, u.base + position}, in_l, in_r);
}
