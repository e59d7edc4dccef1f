// The gate table the runtime binds into the admission scheduler: the cells it reads and writes (the
// session, D, P, the local seat, the delay floor) and the runtime's answers it asks for.
#pragma once

#include <cstdint>

struct KNetSession;

struct QvoSchedHostGates {
    KNetSession** session_cell;
    int* delay_cell;       // D, written by the scheduler
    int* prediction_cell;  // P
    int* local_seat_cell;  // seat 0 is the host
    int forced_relay;      // a value: the session goes through a relay
    int* delay_floor_cell;  // non-zero: committed delays of 2 to 4 become 5
    void* user;
    uint32_t (*now_ms)(void* user);
    uint32_t (*rtt_ms)(void* user);
    bool (*episode_active)(void* user);
    bool (*tip_holding)(void* user);
    bool (*lockstep_no_invent)(void* user);
    const char* (*lockstep_stall_tag)(void* user);
    bool (*media_active)(void* user);
    bool (*desync_hold)(void* user);
    int (*pre_admit_hold)(void* user, uint32_t sim, uint32_t wire, const char** tag);
    uint32_t (*episode_count)(void* user);
    uint64_t (*replay_ticks_total)(void* user);
};
