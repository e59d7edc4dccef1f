// The freeze heartbeat: a thread of its own samples the emulation's counters every 100 ms, keeps the
// last 64 samples, rewrites "psx_freeze_heartbeat.json" whole each beat, and writes one freeze dump
// when the newest sample against the one 19 beats older says the emulation is wedged. It only reads
// shared state.
#pragma once

#include <cstdint>

struct HeartbeatSample {
    uint64_t frame;
    uint64_t cyc;
    uint64_t exc_re;       // exception re-entry blocks
    uint64_t dirty_insns;  // instructions run by the interpreter
    uint32_t cur_fn;
    uint32_t store_pc;
    uint32_t i_stat;
    uint16_t sio_stat;
    uint16_t sio_ctrl;
    uint8_t in_exc;
    uint8_t mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
    // Not in the ring's text: the vertical blanks the guest took or acknowledged, and the host's
    // hold count (odd while a menu holds the guest still).
    uint64_t vblank_seen;
    uint64_t hold_epoch;
};

// Verdicts.
inline constexpr uint32_t kWedgeNone = 0;
inline constexpr uint32_t kWedgeHardFreeze = 1;
inline constexpr uint32_t kWedgeReentryStorm = 2;
inline constexpr uint32_t kWedgeSlowFrames = 3;
inline constexpr uint32_t kWedgeFatal = 4;
inline constexpr uint32_t kWedgeSpinFreeze = 5;
const char* freeze_wedge_kind_name(uint32_t kind);

inline constexpr int kHeartbeatRingSize = 64;
inline constexpr int kHeartbeatWindow = 19;     // beats between the compared samples
inline constexpr int kHeartbeatWarmup = 20;     // samples before the first verdict
inline constexpr int kHeartbeatPeriodMs = 100;

// The verdict of newest against oldest (kWedgeNone when healthy). A frame counter that went back
// is not judged here: the watch restarts its window instead. A guest at the same place while frames
// pass is spinning only when it took no vertical blank in the window: one that waits for the next
// frame takes each of them.
uint32_t freeze_classify(const HeartbeatSample& oldest, const HeartbeatSample& newest);

// The ring and the arming state of the dumps. beat() stores a sample and returns the verdict that
// must be dumped now (kWedgeNone when none: healthy, warming up, held by the host, or already dumped
// for this wedge).
struct FreezeWatch {
    HeartbeatSample ring[kHeartbeatRingSize];
    int head;
    int count;     // samples held, at most the ring size
    int window;    // samples taken since the window last started
    int armed;
    uint32_t last_kind;
};
void freeze_watch_reset(FreezeWatch& w);
uint32_t freeze_watch_beat(FreezeWatch& w, const HeartbeatSample& s);
// The held samples oldest first: sample i of count.
const HeartbeatSample& freeze_watch_sample(const FreezeWatch& w, int i);

// Starts the thread, once, on the main thread (the one that runs guest code), with the runtime's
// name ("psx-runtime"). A second call returns at once.
void freeze_heartbeat_start(const char* backend);
// The fatal paths' dump, once per process, with the verdict "fatal".
void freeze_heartbeat_fatal_dump(const char* reason);
// One beat: sample, classify, dump when due, and rewrite the heartbeat file (the thread's body).
void heartbeat_write();
// Takes the values the heartbeat samples (exposed for the dump and for tests).
HeartbeatSample freeze_heartbeat_sample();

// The host's menus hold the guest still on purpose: between begin and end (main thread) the watch
// judges nothing, and its window starts again after the hold.
void freeze_heartbeat_hold_begin();
void freeze_heartbeat_hold_end();
// The main thread is waiting on purpose right now (for a netplay peer): the next beat judges nothing
// and its window starts again. Called on each pass of such a wait; nothing is left held.
void freeze_heartbeat_note_waiting();

// The host presenter's counters shown in a dump (null: 0).
void freeze_dump_set_present_counters(const int* slow_count, const int* vsync_disabled);
