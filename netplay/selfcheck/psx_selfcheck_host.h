// The console services the self-check reaches beyond the netplay machine record: a record of
// functions the shell binds with psx_selfcheck_bind_host, and what it shows before a load.
#pragma once

#include <cstdint>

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
