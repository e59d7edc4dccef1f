// The freeze watch: the samples the heartbeat takes, the ring that keeps the last 64, and the
// verdict that compares the newest with the one 19 beats older. Plain data and functions, shared by
// the heartbeat and its dumps.
#pragma once

#include <cstdint>

#include "runtime/core/safe_text.h"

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

// One sample in the ring's line form, without the separator and newline.
void freeze_format_sample(SafeText& t, const HeartbeatSample& s);
