// The freeze heartbeat: a thread of its own samples the emulation's counters every 100 ms, keeps the
// last 64 samples, rewrites "psx_freeze_heartbeat.json" whole each beat, and writes one freeze dump
// when the newest sample against the one 19 beats older says the emulation is wedged. It only reads
// shared state.
#pragma once

#include <cstdint>

#include "runtime/diag/freeze_watch.h"

// Starts the thread, once, on the main thread (the one that runs guest code), with the runtime's
// name ("psx-runtime"). A second call returns at once.
void freeze_heartbeat_start(const char* backend);
// The fatal paths' dump, once per process, with the verdict "fatal".
void freeze_heartbeat_fatal_dump(const char* reason);
// One beat: sample, classify, dump when due, and rewrite the heartbeat file (the thread's body).
void heartbeat_write();
// Takes the values the heartbeat samples (exposed for the dump and for tests).
HeartbeatSample freeze_heartbeat_sample();

// The host's menus, the launcher between matches and the message boxes hold the guest still on
// purpose: between begin and end (main thread) the watch judges nothing, and its window starts again
// after the hold. Holds nest; the outermost pair counts.
void freeze_heartbeat_hold_begin();
void freeze_heartbeat_hold_end();
// The main thread is waiting on purpose right now (for a netplay peer): the next beat judges nothing
// and its window starts again. Called on each pass of such a wait; nothing is left held.
void freeze_heartbeat_note_waiting();

// The host presenter's counters shown in a dump (null: 0).
void freeze_dump_set_present_counters(const int* slow_count, const int* vsync_disabled);
