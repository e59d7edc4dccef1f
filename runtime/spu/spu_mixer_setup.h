// What the SPU's registers fix for a render call, kept from call to call and made again only when
// a register it depends on changed.
#pragma once

#include <cstdint>

#include "runtime/spu/spu_envelope.h"
#include "runtime/spu/spu_reverb.h"

// What the registers fix for a voice: its envelope, pitch, whether it plays noise and feeds the
// reverb, which capture buffer takes its output (-1: none), and where its left and right volumes
// are read: its sweep's level, or the fixed level of its sweep description.
struct SpuVoicePlay {
    const SpuAdsr* adsr;
    uint16_t pitch;
    bool noise;
    bool reverb;
    int8_t capture;
    const int16_t* volume[2];
};

// What the registers fix for a call: the masks, every voice's envelope and sweep descriptions,
// the main volumes' sweeps and the reverb unit. It is kept from call to call with the register
// words it was made from, and made again only when one of them changed.
struct SpuRegisterSetup {
    uint16_t cnt;
    uint32_t noise_mask, reverb_mask;
    uint32_t sweep_mask;  // voices with a volume sweep on either side
    SpuAdsr adsr[kSpuVoices];
    SpuVoicePlay play[kSpuVoices];
    SpuSweepStep sweep[kSpuVoices][2];
    SpuSweepStep main_sweep[2];
    SpuReverbUnit reverb;
};

// The setup for the registers as they stand.
const SpuRegisterSetup& spu_register_setup();
