// The mixer's register setup: the voices' envelope, sweep and routing descriptions and the reverb
// unit, described again only when the register words they come from changed.
#include "runtime/spu/spu_mixer_setup.h"

#include <emmintrin.h>

#include <algorithm>

namespace {

// The voices whose output the capture buffers take.
inline constexpr int kCaptureVoiceA = 1, kCaptureVoiceB = 3;

void describe_registers(SpuRegisterSetup* c)
{
    c->cnt = g_spu.regs[kRegCnt];
    c->noise_mask = spu_voice_mask(g_spu.regs[kRegNonLo], g_spu.regs[kRegNonHi]);
    c->reverb_mask = spu_voice_mask(g_spu.regs[kRegEonLo], g_spu.regs[kRegEonHi]);
    c->sweep_mask = 0;
    for (int n = 0; n < kSpuVoices; ++n) {
        const uint16_t* r = g_spu.regs + n * kVoiceRegs;
        c->adsr[n] = spu_adsr_describe(r[kVoiceRegAdsrLo], r[kVoiceRegAdsrHi]);
        c->sweep[n][0] = spu_sweep_describe(r[kVoiceRegVolL]);
        c->sweep[n][1] = spu_sweep_describe(r[kVoiceRegVolR]);
        if (c->sweep[n][0].on || c->sweep[n][1].on)
            c->sweep_mask |= 1u << n;
        const int8_t capture = n == kCaptureVoiceA ? 0 : n == kCaptureVoiceB ? 1 : -1;
        SpuVoicePlay& p = c->play[n];
        p = {&c->adsr[n], r[kVoiceRegPitch], ((c->noise_mask >> n) & 1u) != 0, ((c->reverb_mask >> n) & 1u) != 0,
             capture, {}};
        for (int side = 0; side < 2; ++side)
            p.volume[side] = c->sweep[n][side].on ? &g_spu.voice_sweep[n][side].level : &c->sweep[n][side].fixed;
    }
    c->main_sweep[0] = spu_sweep_describe(g_spu.regs[kRegMainVolL]);
    c->main_sweep[1] = spu_sweep_describe(g_spu.regs[kRegMainVolR]);
    c->reverb = reverb_unit((c->cnt & kCntReverbMaster) != 0);
}

SpuRegisterSetup s_register_setup;
alignas(16) uint16_t s_setup_regs[kSpuRegCount];
bool s_setup_made = false;

// Whether the registers differ from the ones the kept setup was made from. A voice's repeat
// address is left out: the voice itself rewrites it at loop starts, and no description uses it.
bool setup_registers_changed()
{
    constexpr int kWordsPerVector = 8;
    constexpr int kRepeatBytes = 0xC000;  // the byte mask of a voice's last word
    constexpr int kAllBytes = 0xFFFF;
    static_assert(kVoiceRegs == kWordsPerVector && kVoiceRegRepeat == kVoiceRegs - 1, "a voice fills one vector");
    int differ = 0;
    for (int i = 0; i < kSpuRegCount; i += kWordsPerVector) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g_spu.regs + i));
        const __m128i kept = _mm_load_si128(reinterpret_cast<const __m128i*>(s_setup_regs + i));
        int same = _mm_movemask_epi8(_mm_cmpeq_epi16(now, kept));
        if (i < kVoiceAreaRegs)
            same |= kRepeatBytes;
        differ |= same ^ kAllBytes;
    }
    return differ != 0;
}

}  // namespace

const SpuRegisterSetup& spu_register_setup()
{
    if (!s_setup_made || setup_registers_changed()) {
        describe_registers(&s_register_setup);
        std::copy(g_spu.regs, g_spu.regs + kSpuRegCount, s_setup_regs);
        s_setup_made = true;
    }
    return s_register_setup;
}
