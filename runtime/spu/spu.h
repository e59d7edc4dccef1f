// The SPU, the console's sound processor: 24 ADPCM voices with Gaussian interpolation, ADSR
// envelopes and volume sweeps, noise, a CD audio input, reverb and capture, an interrupt on a RAM
// address and 512 KiB of sound RAM. The memory bus reaches its registers at 0x1F801C00-0x1F801DFF
// and the current-volume mirror 0x1F801E00-0x1F801E5F (16-bit). Time inside the SPU advances only
// in spu_render, one sample per 44,100 Hz stereo frame.
#pragma once

#include <cstdint>

#include "runtime/core/bus_devices.h"
#include "runtime/core/written_pages.h"

inline constexpr uint32_t kSpuRegBase = 0x1F801C00;
inline constexpr uint32_t kSpuRegEnd = 0x1F801DFF;
inline constexpr uint32_t kSpuRamBytes = 524288;
inline constexpr int kSpuVoices = 24;
inline constexpr int kSpuIrqLine = 9;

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

// The CD audio input: stereo frames of the drive appended to an 8-second ring that the mixer drains
// one frame per sample; reset empties it and zeroes its counters.
void spu_cd_audio_push(const int16_t* frames, int count);
void spu_cd_audio_reset();

// The sample clock: one stereo sample per 768 guest cycles, counted from the cycle the clock last
// moved to; the cycles short of a whole sample carry over. It is machine state (a snapshot keeps
// it), so a restored machine renders its samples at the same guest cycles as the one that saved.
inline constexpr uint32_t kSpuCyclesPerSample = 768;
// Whole samples due at guest cycle `now`; the clock moves to now and keeps the remainder. The first
// call after spu_init, and a call with a cycle count behind the clock, start it at now with none due.
uint64_t spu_timing_take_due(uint64_t now);
// Forgets the carried remainder (a backlog the host dropped).
void spu_timing_drop_carry();
// Cycles counted toward the next sample at `now`, carry included.
uint64_t spu_timing_pending(uint64_t now);
// The clock stands at `now` with `pending` cycles counted.
void spu_timing_restore(uint64_t now, uint64_t pending);
// The clock not yet started, as spu_init leaves it; 1 once a call has started it.
void spu_timing_reset();
int spu_timing_started();

// DMA channel 4: one word to or from SPU RAM at the transfer address, which then advances.
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read();
int spu_dma_ready();

// SPU RAM (snapshot section 10).
uint8_t* spu_get_ram_ptr();
uint8_t* spu_get_ram();
uint32_t spu_get_ram_bytes();
// The pages of SPU RAM written since the rollback ring's snapshots last took them: the SPU notes its
// own writes, and a writer through the RAM pointer (a savestate load) notes what it wrote.
inline constexpr uint32_t kSpuRamPages = kSpuRamBytes >> kWrittenPageShift;
inline constexpr uint32_t kSpuRamPageWords = kSpuRamPages / 64;
void spu_ram_written_note(uint32_t offset, uint32_t len);
void spu_ram_written_take(uint64_t pages[kSpuRamPageWords]);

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
