// The recorders above the bus: the lockstep record and replay of guest memory traffic and the
// data-shard capture. Their words, which the bus, the cycle counter, the instruction cache and the
// interrupt code read inline, sit here; so do the functions each recorder binds whenever it changes
// its mode. The bus calls a recorder only while that recorder's word says it runs; the functions
// bound before a recorder ever ran answer as if there were none.
#pragma once

#include <cstdint>

#include "runtime/core/psx_charge_modes.h"

inline int32_t g_ls_mode = 0;             // 0 off, 1 record, 2 replay
inline int32_t g_ls_replay_active = 0;    // nonzero during a replay; set by ls_set_replay_active
inline int32_t g_ls_suppress_record = 0;  // the bus records nothing while nonzero

inline constexpr int32_t kLsModeRecord = 1;
inline constexpr int32_t kLsModeReplay = 2;

inline void ls_set_replay_active(int32_t on)
{
    g_ls_replay_active = on;
    psx_charge_mode_set(kPsxChargeReplay, on);
}

inline int32_t g_ds_recording = 0;  // 1 while a data-shard capture runs (the bus and timed loads test it)

// Lockstep: a recorded read (the result is value; a replay answers the recorded one), a write, the
// entry of a guest exception.
struct LockstepRecorderHooks {
    uint32_t (*read)(uint32_t address, uint32_t size, uint32_t value);
    void (*write)(uint32_t address, uint32_t size, uint32_t value);
    void (*exception_entry)();
};
extern LockstepRecorderHooks g_lockstep_recorder;
void bus_bind_lockstep_recorder(const LockstepRecorderHooks& hooks);

// Data shards: a word or half read, a write, a DMA store, a guest thread switch.
struct DataShardRecorderHooks {
    void (*read)(uint32_t address, uint32_t size);
    void (*write)(uint32_t address, uint32_t size);
    void (*dma_write)();
    void (*thread_switch)();
};
extern DataShardRecorderHooks g_data_shard_recorder;
void bus_bind_data_shard_recorder(const DataShardRecorderHooks& hooks);
