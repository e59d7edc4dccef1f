// What the savestate request and poll files share, kept in the status file (savestate_status.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// The status every finished save or load updates.
struct SavestateStatus {
    uint32_t generation;
    int pending;
    int last_ok;
    int last_op_is_load;
    int last_slot;
    int save_failed;
    int load_failed;
    int load_completed;
    uint32_t last_save_pc;
};
extern SavestateStatus g_savestate_status;

// The staged blob of an in-memory load (netplay), staged by the requests and taken by the poll.
extern uint8_t* g_savestate_blob;
extern size_t g_savestate_blob_size;
void savestate_drop_blob();

// The save's deferral: the slot it was started for (-1 none) and when.
extern int32_t g_savestate_deferred_slot;
extern uint64_t g_savestate_deferred_since_ms;
// The deferral's bound.
inline constexpr uint64_t kSavestateDeferTimeoutMs = 2000;

// The clock the deferral reads, in milliseconds; tests set their own (null: the host's).
using SavestateClockMs = uint64_t (*)();
void savestate_set_clock(SavestateClockMs clock);
uint64_t savestate_now_ms();

void savestate_frontend_notify(int kind, int slot, int ok);
void savestate_frontend_loaded();

// Forgets the staged blob, the deferral, the status and its detail.
void savestate_status_reset();
