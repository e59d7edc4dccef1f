// The determinism self-check: on one machine, without a peer, it snapshots the running game at a
// block boundary, records the next span of frames (pads and state digests), then loads the snapshot
// and replays the recorded pads several times, comparing the digests frame by frame, and prints a
// PASS or FAIL verdict per window. It reaches the machine through the netplay machine record (the
// snapshots and digests) and through the host record below; it switches itself off for good once a
// netplay session is active. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/session_hooks.h"

struct CPUState;

// What the interrupt code, the interpreter's load shortcut and the overlay loader show before a
// load; printed only.
struct PsxSelfcheckAmbient {
    uint32_t dirty_resume_pc;
    uint32_t irq_resume_pc;
    uint32_t irq_check_pc;
    uint64_t irq_check_cycle;
    uint64_t total_checks;
    uint32_t fast_maintenance;
    uint32_t code_gen;
    uint64_t guest_stores;
    uint64_t irqctx_seq;
    int32_t ls_suppress;
    int32_t ls_mode;
    int32_t idle_skip;
    int32_t overlay_libraries;
    uint32_t text_diverged_pages;
    uint64_t kernel_bless_verified;
    uint64_t kernel_bless_mismatched;
};

// The console services the self-check needs beyond the netplay machine record.
struct PsxSelfcheckHost {
    int (*hle_scheduler_enabled)();
    // Turns idle skipping off when it is on; 1 when it was on.
    int (*force_idle_skip_off)();
    int (*game_started)();
    int (*display_depth24)();
    void (*set_overlay_load_freeze)(int freeze);
    int (*overlay_load_frozen)();
    // Writes a recorded pad into the serial port (slots 0 to 7).
    void (*replay_pad)(int slot, uint16_t buttons, const uint8_t sticks[4], int analog);
    uint64_t (*cycle_count)();
    uint32_t (*cycles_since_vblank)();
    void (*set_cycles_since_vblank)(uint32_t cycles);
    uint64_t (*host_frame)();
    void (*set_host_frame)(uint64_t frame);
    // After a snapshot load: cycles and interrupts resynced to the loaded state.
    void (*resync_after_load)(CPUState* cpu);
    // After the load and the restored counters: overlay misses, CD audio, presentation, the GPU's
    // deferred present.
    void (*settle_after_load)();
    // Resumes guest code at pc from the scheduler's top level; in the running program it does not return.
    void (*resume_at)(uint32_t pc);
    void (*log_vblank_irqctx)(const char* tag);
    void (*ambient)(PsxSelfcheckAmbient* out);
};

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
// buttons, the per-present driver (a non-zero flag keeps a new window from starting) and the armed
// load at present.
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int analog);
int psx_selfcheck_mash_override(uint16_t* buttons);
void psx_selfcheck_finish_frame(int flag);
void psx_selfcheck_flush_load();
// The interrupt check's safe point: takes the armed snapshot, or the armed load when no present is awaited.
void psx_selfcheck_poll(CPUState* cpu, uint32_t hint_pc);
