// A fresh SPU for each test, with helpers to write registers, lay out ADPCM blocks in SPU RAM and
// render frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_state.h"

namespace spu_test {

inline constexpr uint16_t kCntOn = 0x8000;
inline constexpr uint32_t kMainVolL = 0x1F801D80, kMainVolR = 0x1F801D82;
inline constexpr uint32_t kKonLo = 0x1F801D88, kKoffLo = 0x1F801D8C, kPmonLo = 0x1F801D90;
inline constexpr uint32_t kEndxLo = 0x1F801D9C, kWorkStart = 0x1F801DA2, kIrqAddr = 0x1F801DA4;
inline constexpr uint32_t kTransferAddr = 0x1F801DA6, kFifo = 0x1F801DA8, kStatus = 0x1F801DAE;
inline constexpr uint32_t kCdVolL = 0x1F801DB0, kCdVolR = 0x1F801DB2, kCurMainL = 0x1F801DB8;
inline constexpr uint32_t kIrqBit = 1u << kSpuIrqLine;

inline uint32_t voice_reg(int voice, int reg) { return kSpuRegBase + uint32_t(voice * 16 + reg * 2); }

// One ADPCM block: filter and shift, flags, and 28 nibbles (all the same value here).
struct Block {
    uint8_t filter_shift = 0;
    uint8_t flags = 0;
    uint8_t nibble = 1;
};

inline void put_block(uint32_t addr, const Block& b)
{
    uint8_t* ram = spu_get_ram_ptr() + addr;
    ram[0] = b.filter_shift;
    ram[1] = b.flags;
    for (int i = 2; i < 16; ++i)
        ram[i] = uint8_t(b.nibble | (b.nibble << 4));
}

// Voice at full fixed volume, pitch 0x1000, start address in bytes, the given ADSR words.
inline void setup_voice(int voice, uint32_t start, uint16_t adsr_lo = 0x00FF, uint16_t adsr_hi = 0x0000,
                        uint16_t pitch = 0x1000)
{
    spu_write(voice_reg(voice, kVoiceRegVolL), 0x3FFF);
    spu_write(voice_reg(voice, kVoiceRegVolR), 0x3FFF);
    spu_write(voice_reg(voice, kVoiceRegPitch), pitch);
    spu_write(voice_reg(voice, kVoiceRegStart), start / 8);
    spu_write(voice_reg(voice, kVoiceRegAdsrLo), adsr_lo);
    spu_write(voice_reg(voice, kVoiceRegAdsrHi), adsr_hi);
}

inline void key_on(int voice) { spu_write(voice < 16 ? kKonLo : kKonLo + 2, 1u << (voice % 16)); }
inline void key_off(int voice) { spu_write(voice < 16 ? kKoffLo : kKoffLo + 2, 1u << (voice % 16)); }

inline std::vector<int16_t> render(int frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    spu_render(out.data(), frames);
    return out;
}

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        spu_init();
        i_stat = 0;
    }
};

}  // namespace spu_test
