// Load acceleration: the shortcut through the game's vsync polling loops. While the game loads it
// polls the vertical-blank counter through a library routine (VSync with a negative argument). When
// the game dispatch is about to call that routine's generated function, the shortcut runs the
// routine's short path itself and, at configured call sites during a disc read, first advances the
// guest clock to the next device event, so a polling loop reaches the CD-ROM interrupt without
// thousands of polls in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/vsync_query_hook.h"

// The routine's guest addresses and call sites, filled by the shell from the game's configuration
// ([load_accel.vsync_query]). A func of 0 leaves the shortcut without a routine.
struct PsxVsyncQuerySettings {
    uint32_t func = 0;               // the routine
    uint32_t counter_addr = 0;       // the vertical-blank counter variable
    uint32_t gpustat_ptr_addr = 0;   // the variable holding the GPUSTAT address
    uint32_t timer1_ptr_addr = 0;    // the variable holding the root-counter-1 count address
    uint32_t timer1_cache_addr = 0;  // the variable holding the last timer-1 value
    std::vector<uint32_t> horizon_sites;
    std::vector<uint32_t> extra_horizon_sites;
    bool horizon_any = false;  // every call site during a load skips time
};

// Applies the settings at start-up: the five addresses, both site lists and the any-site switch.
void psx_vsync_query_hle_apply(const PsxVsyncQuerySettings& settings);

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
// Adds a return address to a site list; 0, a duplicate or one beyond the list's 48 is ignored.
void psx_vsync_query_hle_add_event_horizon_site(uint32_t addr);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t addr);

// The switches (stored as 0 or 1; each returns the value stored).
int32_t psx_vsync_query_hle_set_enabled(int32_t flag);
int32_t psx_vsync_query_hle_set_horizon_enabled(int32_t flag);
int32_t psx_vsync_query_hle_set_extra_horizon_enabled(int32_t flag);
int32_t psx_vsync_query_hle_set_horizon_any(int32_t flag);

// Called by the game dispatch (as g_psx_vsync_query_hook, installed by configure while a routine is
// set) instead of the generated function of target: 1 when the shortcut ran the routine (pc then
// holds the caller's return address), 0 when the generated function must run.
int32_t psx_vsync_query_hle_try(CPUState* cpu, uint32_t target);

// The statistics as JSON members without braces (snprintf's result).
int psx_vsync_query_hle_stats_json(char* buf, size_t size);
// Hits and skipped cycles of both site lists together.
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);
