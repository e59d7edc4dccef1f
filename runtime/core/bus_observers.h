// The bus's observer word: one bit per flag of another module that makes the bus record or observe
// accesses. Each owner calls memory_set_observer whenever it changes its flag, so that a plain access
// tests this one word and takes the whole path, which reads the flags themselves, only while a bit
// is set. The word sits below the bus and the modules that set its bits.
#pragma once

#include <cstdint>

inline constexpr uint32_t kBusObserveStoreHook = 1u << 0;     // g_overlay_flush_pending_cycles
inline constexpr uint32_t kBusObserveLockstep = 1u << 1;      // g_ls_mode
inline constexpr uint32_t kBusObserveDataShards = 1u << 2;    // g_ds_recording
inline constexpr uint32_t kBusObserveParityWrites = 1u << 3;  // g_parity_write_watch
inline constexpr uint32_t kBusObserveCardWrites = 1u << 4;    // g_card_data_writes_armed
inline constexpr uint32_t kBusObserveReadWatch = 1u << 5;     // g_ram_read_watch_active
inline constexpr uint32_t kBusObserveStoreRewrite = 1u << 6;  // memory_set_store_rewrite
extern uint32_t g_bus_observers;
void memory_set_observer(uint32_t bit, bool on);
