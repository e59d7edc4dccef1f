// The SPU, the console's sound processor: 24 ADPCM voices with Gaussian interpolation, ADSR
// envelopes and volume sweeps, noise, a CD audio input, reverb and capture, an interrupt on a RAM
// address and 512 KiB of sound RAM. The memory bus reaches its registers at 0x1F801C00-0x1F801DFF
// and the current-volume mirror 0x1F801E00-0x1F801E5F (16-bit). Time inside the SPU advances only
// in spu_render, one sample per 44,100 Hz stereo frame. The layout, the sample clock and the CD audio
// input are declared in their own headers, gathered here.
#pragma once

#include <cstdint>

#include "runtime/core/bus_devices.h"
#include "runtime/spu/spu_cd_audio.h"
#include "runtime/spu/spu_layout.h"
#include "runtime/spu/spu_timing.h"

// Zeroes RAM, registers, voices, sweeps, noise, reverb, capture, statistics, the CD ring, the sample
// clock and the event ring, then resets the shadow mixer; attaches the registers to the bus. Called
// once at start-up.
void spu_init();

// 16-bit register access. Writes outside 0x1F801C00-0x1F801DFF are ignored; reads outside the
// registers and the current-volume mirror give 0.
uint32_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint32_t value);

// Renders `count` interleaved stereo frames and advances the SPU by `count` samples; nothing for a
// missing buffer or a count below 1.
void spu_render(int16_t* frames, int count);

// SPU RAM (snapshot section 10).
uint8_t* spu_get_ram_ptr();
uint8_t* spu_get_ram();
uint32_t spu_get_ram_bytes();
// The pages of SPU RAM written since the rollback ring's snapshots last took them: the SPU notes its
// own writes, and a writer through the RAM pointer (a savestate load) notes what it wrote.
void spu_ram_written_note(uint32_t offset, uint32_t len);
void spu_ram_written_take(uint64_t pages[kSpuRamPageWords]);

// DMA channel 4: one word to or from SPU RAM at the transfer address, which then advances.
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read();
int spu_dma_ready();

// The SPU's global registers and state; the control register comes first.
struct SpuGlobalState {
    uint16_t ctrl;           // SPUCNT
    uint16_t main_vol_l;     // main volume registers as written
    uint16_t main_vol_r;
    uint32_t kon;            // key-on and key-off latches (24-bit)
    uint32_t koff;
    uint32_t pmon;           // pitch-modulation, noise and reverb enable masks
    uint32_t non;
    uint32_t eon;
    uint32_t endx;
    uint32_t active_mask;    // voices playing
    uint8_t irq_flag;
    uint32_t irq_addr;       // byte address
    uint8_t reverb_on;       // SPUCNT bit 7
    uint32_t reverb_base;    // byte address of the work area
    uint32_t reverb_cur;     // byte position in it
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_l_mask;   // voices whose left / right volume is in sweep mode
    uint32_t sweep_r_mask;
    uint8_t sweep_main;      // bit 0 main left in sweep mode, bit 1 main right
};

// Fills state (nothing for null).
void spu_get_global_state(SpuGlobalState* state);
