// The SPU's module state (defined in spu_state.cpp), which every part of it reads and writes:
// register indexes and bits, the voice record, sweeps and the SPU's registers, the sound RAM with
// the pages written, the IRQ check every access to that RAM asks, and the small steps over them
// every part uses (clamping, volumes, block samples, event records).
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

extern SpuState g_spu;
extern uint8_t g_spu_ram[kSpuRamBytes];
extern WrittenPages<kSpuRamPages, 1> g_spu_ram_written;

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

// Block sample i of the current block, -3 to 27 (negative ones from the previous tail).
inline int32_t spu_block_sample(const SpuVoice& v, int i) { return v.window[kSpuTailSamples + i]; }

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
