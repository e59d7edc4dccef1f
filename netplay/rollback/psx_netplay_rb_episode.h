// The small steps and queries every phase of a rollback episode shares: the pin, the media and the
// pending-resume queries (the last offered in netplay/psx_netplay.h), the confirmed-input frontier
// and the promotion of held wire input, the arming of a replayed tick and its audit line, and the
// clears of the POST, the tip-hold fields and a stashed BEGIN, the rewind cooldown's clear, and the
// hooks through which a phase starts a phase above it. Below the phase files: it uses only the
// host's state record (psx_netplay_rb_state.h), the coordinator and the session's state below it,
// never a phase.
#pragma once

#include <cstdint>

// The pinned baseline holds data of the tick.
bool rb_pin_holds(uint32_t tick);
// Whether a replay from the snapshot of `load`, with live play at `live`, still finds the input
// rows of every tick after the load: the input history and the session's input rings keep one
// window of the newest ticks only, and a row they gave up would be replayed as a guess.
bool rb_replay_rows_held(uint32_t load, uint32_t live);
// A movie plays in the machine (24-bit display, MDEC decoding or an XA stream).
bool rb_media_active();
// A rewind during a movie carries a media keyframe (off when PSX_NET_FMV_MEDIA_KF starts with 0).
bool rb_media_kf_on();

// The last tick from start on for which every seat's input is confirmed (start - 1 when none is).
uint32_t psx_netplay_rb_confirmed_frontier(uint32_t start);
// Promotes the seat's held wire input of ticks from..to into the input history.
void host_prefresh_seal_range(int seat, uint32_t from, uint32_t to);

// Whether every seat's sealed row of the tick is authoritative (logged once per tick when not).
bool rb_arm_rows_ready(uint32_t tick);
// Hands the tick's sealed rows to the machine and marks it to be advanced.
void arm_replay_tick(uint32_t tick);
// The resimulation audit line of a tick ("arm" before it runs, "fin" after, which records it).
void log_resim_tick_audit(uint32_t tick, const char* name);

// Clears what the POST of the current target has sent and received.
void rb_clear_post_state();
// Clears the tip-hold and extension fields.
void rb_clear_tip_state();
// Forgets a stashed BEGIN of the epoch.
void drop_stashed_begin_of(uint32_t epoch);
// Clamps the agreed watermark, the resolved-through ticks, the ring and the authoritative snapshot
// to a realignment tick, and primes the digest confirmation after it.
void realign_invalidate_evidence(uint32_t tick);
// Lifts the rewind cooldown and logs why.
void rb_clear_rewind_cooldown(const char* why);

// The steps a phase starts in a phase above it: a rewind (an abort's escalation, the keyframe
// stream of a platform heal), the replay once both baselines are in, the ownership decision after
// the POST digests match, and the tip hold's commit when a movie starts while it holds. The
// phase machine's start sets them (psx_netplay_rb_lifecycle.cpp), so each phase calls only the
// phases below it.
struct RbPhaseHooks {
    int (*begin_rewind)(uint32_t tick, int seat);
    void (*enter_replay)();
    void (*post_match)(uint32_t tip);
    void (*commit_tip_hold)();
};
void rb_set_phase_hooks(const RbPhaseHooks& hooks);
const RbPhaseHooks& rb_phase_hooks();
