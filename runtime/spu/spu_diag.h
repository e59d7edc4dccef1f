// The SPU's read-outs for the debug server and freeze reports. Nothing here changes the SPU; its
// event ring is in spu_events.h.
#pragma once

#include <cstdint>

#include "runtime/spu/spu.h"

struct SpuDebugInfo {
    uint16_t ctrl;
    uint32_t active_mask;
    int16_t main_l, main_r;     // current main volumes
    int16_t cd_l, cd_r;         // CD volume registers
    uint32_t key_on_count;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    int32_t last_peak;
    int32_t peak;
    uint32_t cd_frames;         // frames in the CD ring
    uint64_t cd_push_frames;
    uint64_t cd_overflow_frames;
    uint64_t cd_underflow_frames;
    uint32_t pmon, non, eon, endx;
    uint8_t irq_flag;
    uint32_t irq_addr;          // byte address
    uint8_t reverb_on;
    uint32_t reverb_base;
    uint32_t reverb_cur;
};

struct SpuVoiceState {
    int32_t on;
    uint16_t regs[8];           // as written: volume left, right, pitch, start, ADSR low, high,
                                // (the envelope level), repeat
    uint32_t cur_addr;
    uint32_t repeat_addr;
    uint8_t block_flags;
    uint32_t sample_index;
    uint32_t phase;
    uint16_t env_level;
    uint8_t env_phase;
    int16_t vol_cur_l, vol_cur_r;
};

void spu_debug_info(SpuDebugInfo* out);
// Voice 0-23; any other gives a zeroed record.
void spu_get_voice_state(int voice, SpuVoiceState* out);
// Copies SPU RAM from `offset`, cut at its end; returns the bytes copied (0 beyond it).
uint32_t spu_ram_peek(uint32_t offset, uint8_t* out, uint32_t length);
