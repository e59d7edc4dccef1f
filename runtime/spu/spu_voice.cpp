// The voices: key on and off, ADPCM block decoding.
#include <algorithm>

#include "runtime/spu/spu_internal.h"

namespace {

inline constexpr int kFilterCount = 5;
inline constexpr int32_t kFilterF0[kFilterCount] = {0, 60, 115, 98, 122};
inline constexpr int32_t kFilterF1[kFilterCount] = {0, 0, -52, -55, -60};
inline constexpr uint32_t kMaxShift = 12;
inline constexpr uint32_t kRoundHalf = 32;
inline constexpr int kFilterShift = 6;  // the filter weights count in 64ths
inline constexpr int32_t kFilterOne = 1 << kFilterShift;

uint32_t voice_bit(int voice) { return 1u << voice; }
uint16_t voice_reg(int voice, int reg) { return g_spu.regs[voice * kVoiceRegs + reg]; }

// Follows the loop-end flag of the block just played: continue at the repeat address, and stop the
// voice there unless the block asked for the repeat.
void follow_loop_end(int voice, SpuVoice* v)
{
    if ((v->block_flags & kBlockLoopEnd) == 0)
        return;
    v->cur_addr = v->repeat_addr;
    if ((v->block_flags & kBlockRepeat) == 0) {
        v->env_phase = kEnvRelease;
        v->env_level = 0;
        v->env_counter = 0;
        spu_event_record(kSpuEventEndStop, uint8_t(voice), int32_t(v->repeat_addr));
    } else {
        spu_event_record(kSpuEventEndLoop, uint8_t(voice), int32_t(v->repeat_addr));
    }
}

void decode_block(SpuVoice* v, const uint8_t* block)
{
    const uint32_t shift = std::min<uint32_t>(block[0] & 0xF, kMaxShift);
    const uint32_t filter = block[0] >> 4;
    std::copy(v->window + kSpuBlockSamples, v->window + kSpuBlockSamples + kSpuTailSamples, v->window);
    int16_t* samples = v->window + kSpuTailSamples;
    // The shifted nibbles first (low nibble first): they do not depend on each other, so this loop
    // runs wide and only the filter below is a chain. Each fits 16 bits, so a filter without
    // prediction keeps them as they are.
    int32_t raw[kSpuBlockSamples];
    for (int i = 0; i < kSpuBlockSamples; i += 2) {
        const uint8_t byte = block[2 + i / 2];
        raw[i] = ((int32_t(uint32_t(byte & 0xF) ^ 8) - 8) * (1 << 12)) >> shift;
        raw[i + 1] = ((int32_t(uint32_t(byte >> 4) ^ 8) - 8) * (1 << 12)) >> shift;
    }
    const int32_t f0 = filter < kFilterCount ? kFilterF0[filter] : 0;
    const int32_t f1 = filter < kFilterCount ? kFilterF1[filter] : 0;
    int32_t last = v->hist_last, prev = v->hist_prev;
    if (f0 == 0 && f1 == 0) {
        for (int i = 0; i < kSpuBlockSamples; ++i)
            samples[i] = int16_t(raw[i]);
        prev = raw[kSpuBlockSamples - 2];
        last = raw[kSpuBlockSamples - 1];
    } else {
        // raw + (p >> 6) is (p + raw × 64) >> 6, which keeps one addition off the chain.
        for (int i = 0; i < kSpuBlockSamples; ++i) {
            const int32_t rest = f1 * prev + raw[i] * kFilterOne + int32_t(kRoundHalf);
            const int32_t s = clamp16((f0 * last + rest) >> kFilterShift);
            prev = last;
            last = s;
            samples[i] = int16_t(s);
        }
    }
    v->hist_last = int16_t(last);
    v->hist_prev = int16_t(prev);
}

}  // namespace

void spu_voice_key_on(int voice)
{
    SpuVoice& v = g_spu.voices[voice];
    v = SpuVoice{};
    v.on = 1;
    v.sample_index = kSpuBlockSamples;
    v.env_phase = kEnvAttack;
    v.cur_addr = (uint32_t(voice_reg(voice, kVoiceRegStart)) * 8) & kSpuBlockAddrMask;
    v.repeat_addr = (uint32_t(voice_reg(voice, kVoiceRegRepeat)) * 8) & kSpuBlockAddrMask;
    g_spu.endx &= ~voice_bit(voice);
    ++g_spu.key_on_count;
    spu_event_record(kSpuEventKeyOn, uint8_t(voice), int32_t(v.cur_addr));
}

void spu_voice_key_off(int voice)
{
    SpuVoice& v = g_spu.voices[voice];
    if (v.on == 0)
        return;
    v.env_phase = kEnvRelease;
    v.env_counter = 0;
    spu_event_record(kSpuEventKeyOff, uint8_t(voice), int32_t(v.cur_addr));
}

void spu_voice_decode(int voice)
{
    SpuVoice& v = g_spu.voices[voice];
    follow_loop_end(voice, &v);
    const uint32_t addr = v.cur_addr > kSpuLastBlockAddr ? 0 : v.cur_addr;
    spu_irq_check(addr, kSpuBlockBytes);
    const uint8_t* block = g_spu_ram + addr;
    decode_block(&v, block);
    v.cur_addr = (addr + kSpuBlockBytes) & kSpuRamMask;
    v.sample_index = 0;
    v.block_flags = block[1];
    if ((v.block_flags & kBlockLoopStart) != 0) {
        v.repeat_addr = addr;
        g_spu.regs[voice * kVoiceRegs + kVoiceRegRepeat] = uint16_t(addr / 8);
    }
    if ((v.block_flags & kBlockLoopEnd) != 0)
        g_spu.endx |= voice_bit(voice);
}
