// The session calls the host makes while a netplay session runs (the admission barrier and the
// soft exit). By default the runtime's netplay session; tests install their own to drive the
// barrier's stall and exit paths. Main thread only.
#pragma once

#include <cstdint>

#include "netplay/psx_netplay.h"

struct NetplayCoreOps {
    int (*active)();
    int (*is_running)();
    void (*pump)();
    void (*touch_peer_liveness)();
    int (*in_load_barrier)();
    uint32_t (*running_liveness_timeout_ms)();
    int (*peer_disconnected)(uint32_t timeout_ms);
    int (*consume_load_apply_failed)();
    void (*admit_wait_info)(char* text, int size, uint32_t* sim, int* lead);
    int (*input_desync)(uint32_t* tick, uint32_t* local, uint32_t* remote);
    int (*needs_local_sample)();
    int (*rb_tip_holding)();
    int (*input_player)();
    int (*local_slot)();
    void (*stage_local)(const PsxNetPad* pad);
    // The tick a staged pad is for.
    uint32_t (*sim_tick)();
    int (*poll_admit)();
    void (*wait_recv)(int ms);
    void (*shutdown)();
};
// Null puts the runtime's session back.
void netplay_barrier_set_core(const NetplayCoreOps* ops);
// The calls in use.
const NetplayCoreOps& netplay_core();
