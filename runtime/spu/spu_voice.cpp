// The voices: key on and off, ADPCM block decoding.
#include <emmintrin.h>

#include <algorithm>

#include "runtime/spu/spu_state.h"
#include "runtime/spu/spu_voice.h"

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

// The shifted nibbles of a block (low nibble first) as 16-bit samples: each nibble at the top of
// a 16-bit lane, which makes it signed, then shifted right arithmetically by the block's shift.
// Vectors of eight samples from four data bytes; the last vector's four lanes past the block's 28
// samples come from the two bytes past its data and are not used.
inline constexpr int kSpuLanes16 = 8;  // 16-bit lanes in a vector
inline constexpr int kRawVectors = 4;
inline constexpr uint16_t kNibbleTop = 0xF000;
inline constexpr int16_t kLowNibbleUp = 1 << 12;  // moves the low nibble to the top

void shifted_nibbles(const uint8_t* block, uint32_t shift, __m128i (&raw)[kRawVectors])
{
    // Data bytes 0-13 in lanes 0-13: each byte twice in a 16-bit lane, each lane twice.
    const __m128i data = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), 2);
    const __m128i bytes[2] = {_mm_unpacklo_epi8(data, data), _mm_unpackhi_epi8(data, data)};
    const __m128i up = _mm_setr_epi16(kLowNibbleUp, 1, kLowNibbleUp, 1, kLowNibbleUp, 1, kLowNibbleUp, 1);
    const __m128i top = _mm_set1_epi16(int16_t(kNibbleTop));
    const __m128i count = _mm_cvtsi32_si128(int(shift));
    for (int i = 0; i < kRawVectors; ++i) {
        const __m128i pairs = i % 2 == 0 ? _mm_unpacklo_epi16(bytes[i / 2], bytes[i / 2]) : _mm_unpackhi_epi16(bytes[i / 2], bytes[i / 2]);
        raw[i] = _mm_sra_epi16(_mm_and_si128(_mm_mullo_epi16(pairs, up), top), count);
    }
}

void decode_block(SpuVoice* v, const uint8_t* block)
{
    const uint32_t shift = std::min<uint32_t>(block[0] & 0xF, kMaxShift);
    const uint32_t filter = block[0] >> 4;
    std::copy(v->window + kSpuBlockSamples, v->window + kSpuBlockSamples + kSpuTailSamples, v->window);
    int16_t* samples = v->window + kSpuTailSamples;
    // The shifted nibbles first: they do not depend on each other, so they are made side by side
    // and only the filter below is a chain. A filter without prediction keeps them as they are.
    __m128i raw_vectors[kRawVectors];
    shifted_nibbles(block, shift, raw_vectors);
    const int32_t f0 = filter < kFilterCount ? kFilterF0[filter] : 0;
    const int32_t f1 = filter < kFilterCount ? kFilterF1[filter] : 0;
    int32_t last = v->hist_last, prev = v->hist_prev;
    if (f0 == 0 && f1 == 0) {
        __m128i* at = reinterpret_cast<__m128i*>(samples);
        for (int i = 0; i < kRawVectors - 1; ++i)
            _mm_storeu_si128(at + i, raw_vectors[i]);
        _mm_storel_epi64(at + kRawVectors - 1, raw_vectors[kRawVectors - 1]);  // samples 24-27
        prev = samples[kSpuBlockSamples - 2];
        last = samples[kSpuBlockSamples - 1];
    } else {
        alignas(16) int16_t raw[kRawVectors * kSpuLanes16];
        for (int i = 0; i < kRawVectors; ++i)
            _mm_store_si128(reinterpret_cast<__m128i*>(raw) + i, raw_vectors[i]);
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

// The address a block is read from: a position past the last whole block reads the first.
uint32_t block_address(uint32_t cur_addr) { return cur_addr > kSpuLastBlockAddr ? 0 : cur_addr; }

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

bool spu_voice_blocks_avoid(const SpuVoice& v, int blocks, uint32_t low_end, uint32_t high_start)
{
    uint8_t flags = v.block_flags;
    uint32_t cur = v.cur_addr, repeat = v.repeat_addr;
    for (int b = 0; b < blocks; ++b) {
        if ((flags & kBlockLoopEnd) != 0)
            cur = repeat;
        const uint32_t addr = block_address(cur);
        if (addr < low_end || addr + kSpuBlockBytes > high_start)
            return false;
        flags = g_spu_ram[addr + 1];
        if ((flags & kBlockLoopStart) != 0)
            repeat = addr;
        cur = (addr + kSpuBlockBytes) & kSpuRamMask;
    }
    return true;
}

void spu_voice_decode(int voice, SpuVoice* playing)
{
    SpuVoice& v = *playing;
    follow_loop_end(voice, &v);
    const uint32_t addr = block_address(v.cur_addr);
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
