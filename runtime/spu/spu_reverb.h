// The reverb unit as the mixer runs it (spu_reverb.cpp): its configuration registers, the unit its
// registers set, and one step of it.
#pragma once

#include <cstdint>

#include "runtime/spu/spu_state.h"

// Reverb configuration registers, in order from 0x1F801DC0.
enum SpuReverbReg : int {
    kRevApf1Offset, kRevApf2Offset, kRevReflectVol, kRevComb1Vol, kRevComb2Vol, kRevComb3Vol, kRevComb4Vol,
    kRevWallVol, kRevApf1Vol, kRevApf2Vol, kRevSameLAddr, kRevSameRAddr, kRevComb1LAddr, kRevComb1RAddr,
    kRevComb2LAddr, kRevComb2RAddr, kRevSameLSrc, kRevSameRSrc, kRevDiffLAddr, kRevDiffRAddr, kRevComb3LAddr,
    kRevComb3RAddr, kRevComb4LAddr, kRevComb4RAddr, kRevDiffLSrc, kRevDiffRSrc, kRevApf1LAddr, kRevApf1RAddr,
    kRevApf2LAddr, kRevApf2RAddr, kRevInVolL, kRevInVolR, kSpuReverbRegs
};

// The reverb unit as its registers set it (they cannot change during a render call): the work
// area, each register as a volume, each address register's delay line as an offset inside the
// area (at the line, and behind it by the line's read delay), the output volumes, whether SPUCNT
// bit 7 lets it write, whether it is quiet (writes nothing and is heard at volume 0), and whether
// the IRQ address lies in the area.
struct SpuReverbUnit {
    uint32_t base, size;
    int32_t vol[kSpuReverbRegs];
    uint32_t at[kSpuReverbRegs];
    uint32_t behind[kSpuReverbRegs];
    int32_t out_l, out_r;
    bool enabled;
    bool quiet;
    bool irq_in_area;
};

// Reverb (reverb.cpp): the unit for the current registers; the reads and writes of one step on the
// averaged inputs, which set rev_out_l/r, each access asking the IRQ check when `irq_check`.
SpuReverbUnit reverb_unit(bool enabled);
void reverb_run(const SpuReverbUnit& u, bool irq_check, int32_t in_l, int32_t in_r);

// One step of the unit: its output, then rev_cur moves on inside the work area. `irq_armed`: the
// IRQ check was armed when the render call began. A quiet unit that can raise no IRQ leaves
// nothing of its reads.
inline void reverb_step(const SpuReverbUnit& u, bool irq_armed, int32_t in_l, int32_t in_r)
{
    const bool irq_check = irq_armed && u.irq_in_area;
    if (u.quiet && !irq_check)
        g_spu.rev_out_l = g_spu.rev_out_r = 0;
    else
        reverb_run(u, irq_check, in_l, in_r);
    g_spu.rev_cur = (g_spu.rev_cur + kSpuSampleBytes) & kSpuEvenAddrMask;
    if (g_spu.rev_cur < u.base)
        g_spu.rev_cur = u.base;
}
