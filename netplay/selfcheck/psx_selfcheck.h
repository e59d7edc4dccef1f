// The determinism self-check: on one machine, without a peer, it snapshots the running game at a
// block boundary, records the next span of frames (pads and state digests), then loads the snapshot
// and replays the recorded pads several times, comparing the digests frame by frame, and prints a
// PASS or FAIL verdict per window. It reaches the machine through the netplay machine record (the
// snapshots and digests) and through the host record (psx_selfcheck_host.h); it switches itself off for good once a
// netplay session is active. Main thread only.
#pragma once

#include <cstdint>

#include "netplay/selfcheck/psx_selfcheck_host.h"
#include "netplay/selfcheck/psx_selfcheck_mash.h"
#include "runtime/core/session_hooks.h"

struct CPUState;

void psx_selfcheck_bind_host(const PsxSelfcheckHost* host);
// Reads the PSX_RB_SELFCHECK variables again at the next init (tests change the environment).
void psx_selfcheck_reload_env();

// Called by the shell with the snapshot integrity words; does nothing without PSX_RB_SELFCHECK.
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);

// Predicates the host frame loop asks. The phase they read is the console's (psx_selfcheck_phase,
// with psx_selfcheck_enabled for the interrupt check and idle skipping), which the self-check sets.
int psx_selfcheck_defer_present();
int psx_selfcheck_resim_active();
int psx_selfcheck_input_locked();
int psx_selfcheck_replay_input();

// The host frame loop: the pad it applies this frame, the mashing word that replaces the sampled
// buttons (psx_selfcheck_mash.h), the per-present driver (a non-zero flag keeps a new window from
// starting) and the armed load at present.
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int analog);
void psx_selfcheck_finish_frame(int flag);
void psx_selfcheck_flush_load();
// The interrupt check's safe point: takes the armed snapshot, or the armed load when no present is awaited.
void psx_selfcheck_poll(CPUState* cpu, uint32_t hint_pc);
