// The SPU's module state (defined in spu_state.cpp) and the steps its files share: register
// indexes, the voice record, sweeps, the IRQ check, the envelope step, block decoding and the
// reverb step.
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/core/bus_devices.h"
#include "runtime/spu/spu_events.h"
#include "runtime/spu/spu_layout.h"

inline constexpr int kSpuRegCount = 256;
inline constexpr int kSpuBlockSamples = 28;
inline constexpr int kSpuTailSamples = 3;
inline constexpr int kSpuBlockBytes = 16;
inline constexpr uint32_t kSpuRamMask = kSpuRamBytes - 1;
inline constexpr uint32_t kSpuBlockAddrMask = 0x7FFF0;    // a block address from a register
inline constexpr uint32_t kSpuLastBlockAddr = 0x7FFF0;
inline constexpr uint32_t kSpuEvenAddrMask = 0x7FFFE;
inline constexpr uint32_t kSpuSampleBytes = 2;            // one 16-bit sample in SPU RAM
inline constexpr uint32_t kSpuCapturePosMask = 0x3FF;     // capture_pos wraps in one 1 KiB buffer
inline constexpr uint32_t kSpuCapturePosRange = 0x3FE;    // the even positions it takes
inline constexpr int32_t kSpuEnvMax = 0x7FFF;
inline constexpr uint32_t kSpuPitchMask = 0x3FFF;
inline constexpr uint32_t kSpuPhaseOne = 4096;            // one ADPCM sample of phase
inline constexpr uint32_t kSpuVolumeMirrorBase = 0x1F801E00;
inline constexpr uint32_t kSpuVolumeMirrorEnd = 0x1F801E5F;

// A 24-bit voice mask from its low (voices 0-15) and high (16-23) register.
inline constexpr int kSpuVoicesLow = 16;
inline uint32_t spu_voice_mask(uint16_t lo, uint16_t hi) { return lo | ((uint32_t(hi) & 0xFF) << kSpuVoicesLow); }

// Register indexes (address - 0x1F801C00) / 2.
constexpr int spu_reg_index(uint32_t addr) { return int((addr - kSpuRegBase) >> 1); }
inline constexpr int kVoiceRegs = 8;           // 16 bytes per voice
inline constexpr int kVoiceRegVolL = 0, kVoiceRegVolR = 1, kVoiceRegPitch = 2, kVoiceRegStart = 3;
inline constexpr int kVoiceRegAdsrLo = 4, kVoiceRegAdsrHi = 5, kVoiceRegEnv = 6, kVoiceRegRepeat = 7;
inline constexpr int kVoiceAreaRegs = kSpuVoices * kVoiceRegs;  // 0x1F801C00-0x1F801D7F
inline constexpr int kRegMainVolL = spu_reg_index(0x1F801D80), kRegMainVolR = spu_reg_index(0x1F801D82);
inline constexpr int kRegRevOutL = spu_reg_index(0x1F801D84), kRegRevOutR = spu_reg_index(0x1F801D86);
inline constexpr int kRegKonLo = spu_reg_index(0x1F801D88), kRegKonHi = spu_reg_index(0x1F801D8A);
inline constexpr int kRegKoffLo = spu_reg_index(0x1F801D8C), kRegKoffHi = spu_reg_index(0x1F801D8E);
inline constexpr int kRegPmonLo = spu_reg_index(0x1F801D90), kRegPmonHi = spu_reg_index(0x1F801D92);
inline constexpr int kRegNonLo = spu_reg_index(0x1F801D94), kRegNonHi = spu_reg_index(0x1F801D96);
inline constexpr int kRegEonLo = spu_reg_index(0x1F801D98), kRegEonHi = spu_reg_index(0x1F801D9A);
inline constexpr int kRegEndxLo = spu_reg_index(0x1F801D9C), kRegEndxHi = spu_reg_index(0x1F801D9E);
inline constexpr int kRegWorkStart = spu_reg_index(0x1F801DA2);
inline constexpr int kRegIrqAddr = spu_reg_index(0x1F801DA4);
inline constexpr int kRegTransferAddr = spu_reg_index(0x1F801DA6);
inline constexpr int kRegFifo = spu_reg_index(0x1F801DA8);
inline constexpr int kRegCnt = spu_reg_index(kSpuCntAddr);
inline constexpr int kRegStatus = spu_reg_index(0x1F801DAE);
inline constexpr int kRegCdVolL = spu_reg_index(0x1F801DB0), kRegCdVolR = spu_reg_index(0x1F801DB2);
inline constexpr int kRegCurMainL = spu_reg_index(0x1F801DB8), kRegCurMainR = spu_reg_index(0x1F801DBA);
inline constexpr int kRegReverbBase = spu_reg_index(0x1F801DC0);

// SPUCNT bits.
inline constexpr uint16_t kCntEnable = 1u << 15;
inline constexpr uint16_t kCntReverbMaster = 1u << 7;
inline constexpr uint16_t kCntCdReverb = 1u << 2;
inline constexpr uint16_t kCntCdEnable = 1u << 0;

// Volume register bits (voice and main volumes).
inline constexpr uint16_t kVolSweepMode = 1u << 15;
inline constexpr uint16_t kVolSweepExp = 1u << 14;
inline constexpr uint16_t kVolSweepDec = 1u << 13;
inline constexpr uint16_t kVolSweepInvert = 1u << 12;
inline constexpr uint16_t kVolSweepRate = 0x7F;

// ADPCM block flag bits.
inline constexpr uint8_t kBlockLoopEnd = 1u << 0;
inline constexpr uint8_t kBlockRepeat = 1u << 1;
inline constexpr uint8_t kBlockLoopStart = 1u << 2;

enum SpuEnvPhase : uint8_t { kEnvAttack = 0, kEnvDecay = 1, kEnvSustain = 2, kEnvRelease = 3 };

struct SpuVoice {
    int32_t on;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    int16_t window[kSpuTailSamples + kSpuBlockSamples];  // samples 25-27 of the block before,
                                                          // then the decoded current block
    uint32_t sample_index;
    uint32_t phase;
    int16_t hist_last;
    int16_t hist_prev;
    uint8_t block_flags;
    uint16_t env_level;
    int32_t env_counter;
    uint8_t env_phase;
};

struct SpuSweep {
    int16_t level;
    int32_t counter;
};

struct SpuState {
    uint16_t regs[kSpuRegCount];
    SpuVoice voices[kSpuVoices];
    SpuSweep voice_sweep[kSpuVoices][2];
    SpuSweep main_sweep[2];
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t endx;
    uint32_t kon_latch;
    uint32_t koff_latch;
    uint8_t irq_flag;
    uint32_t transfer_addr;
    uint32_t capture_pos;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
    uint32_t key_on_count;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    int32_t peak;
    int32_t last_peak;
};

struct SpuCdRing {
    uint32_t read_pos, write_pos, frame_count;
    uint64_t push_frames, overflow_frames, underflow_frames;
};

inline constexpr uint32_t kSpuCdRingFrames = 352800;  // 8 seconds at 44,100 Hz

extern SpuState g_spu;
extern uint8_t g_spu_ram[kSpuRamBytes];
extern WrittenPages<kSpuRamPages, 1> g_spu_ram_written;
extern int16_t g_spu_cd_frames[kSpuCdRingFrames][2];
extern SpuCdRing g_spu_cd;

// Takes the oldest frame of the CD ring; false when the ring is empty. The mixer takes one every
// sample, so it is inline.
inline bool spu_cd_take(int16_t* left, int16_t* right)
{
    if (g_spu_cd.frame_count == 0)
        return false;
    *left = g_spu_cd_frames[g_spu_cd.read_pos][0];
    *right = g_spu_cd_frames[g_spu_cd.read_pos][1];
    // The read position stays below the ring's length.
    g_spu_cd.read_pos = g_spu_cd.read_pos + 1 == kSpuCdRingFrames ? 0 : g_spu_cd.read_pos + 1;
    --g_spu_cd.frame_count;
    return true;
}

// The IRQ check over `bytes` bytes at byte address `addr`: only while SPUCNT bit 6 is set and the
// interrupt is not raised yet, which is tested inline since every SPU RAM access asks.
void spu_irq_match(uint32_t addr, uint32_t bytes);
inline bool spu_irq_armed() { return (g_spu.regs[kRegCnt] & kSpuCntIrqEnable) != 0 && g_spu.irq_flag == 0; }
inline void spu_irq_check(uint32_t addr, uint32_t bytes)
{
    if (spu_irq_armed())
        spu_irq_match(addr, bytes);
}

inline int32_t clamp16(int32_t v) { return std::clamp(v, -0x8000, 0x7FFF); }
inline int32_t apply_volume(int32_t sample, int32_t volume) { return (sample * volume) >> 15; }



// The current volume of a volume register and its sweep: the sweep level in sweep mode, else the
// register × 2 as a signed 16-bit number.
inline int16_t spu_volume_current(uint16_t reg, const SpuSweep& sweep)
{
    return (reg & kVolSweepMode) != 0 ? sweep.level : int16_t(uint16_t(reg << 1));
}

// Voices (voice.cpp; the per-sample steps are in spu_voice.h).
void spu_voice_key_on(int voice);
void spu_voice_key_off(int voice);
// Decodes the next block of `voice` into its record `v` (the sample index has reached the end of
// the block; the mixer may keep the index elsewhere meanwhile, and decoding resets it).
void spu_voice_decode(int voice, SpuVoice* v);
// Whether the next `blocks` blocks the voice decodes, following its loop flags as decoding does,
// all lie at or above `low_end` and end at or below `high_start`.
bool spu_voice_blocks_avoid(const SpuVoice& v, int blocks, uint32_t low_end, uint32_t high_start);
// Block sample i of the current block, -3 to 27 (negative ones from the previous tail).
inline int32_t spu_block_sample(const SpuVoice& v, int i) { return v.window[kSpuTailSamples + i]; }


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

// Records an event of `type` for `voice` (kSpuEventNoVoice for none) with that voice's registers,
// while the ring is armed.
inline void spu_event_record(uint8_t type, uint8_t voice, int32_t value)
{
    if (!spu_events_armed())
        return;
    SpuEvent e{};
    e.type = type;
    e.voice = voice;
    e.value = value;
    if (voice < kSpuVoices) {
        const uint16_t* r = g_spu.regs + voice * kVoiceRegs;
        e.pitch = r[kVoiceRegPitch];
        e.adsr = r[kVoiceRegAdsrLo] | (uint32_t(r[kVoiceRegAdsrHi]) << 16);
        e.vol_l = r[kVoiceRegVolL];
        e.vol_r = r[kVoiceRegVolR];
    }
    spu_event_push(e);
}
