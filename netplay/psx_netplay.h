// The runtime's side of a netplay session as the guest core asks it. No session can be started in
// this build: netplay is never active and the determinism self-check never runs.
#pragma once

#include <cstdint>

// 1 when netplay has been started and a session exists. Inline: every interrupt check asks.
inline int psx_netplay_active() { return 0; }
// Services the netplay connection (called from cycle accounting at most every 65,536 cycles).
void psx_netplay_pump();
// Nonzero while a phase of the determinism self-check is active.
int psx_selfcheck_enabled();

// The rollback engine's last known good block-boundary guest PC (0 when none), which the GPU's
// deferred present tests.
inline uint32_t psx_netplay_rb_sticky_bb_pc() { return 0; }

struct CPUState;

// The safe-point polls of the rollback session and the self-check; neither can run in this build.
inline void psx_netplay_poll_snap(CPUState* /*cpu*/, uint32_t /*pc*/) {}
inline void psx_selfcheck_poll(CPUState* /*cpu*/, uint32_t /*pc*/) {}
// A recovery PC for a dispatch that ended with none, only while a rollback resumed at the top level;
// 0 when there is none.
inline int psx_netplay_rb_recover_null_pc(CPUState* /*cpu*/, uint32_t* /*pc*/) { return 0; }
