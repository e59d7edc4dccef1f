// Entry into guest code: the CPU record made ready at the BIOS reset vector and handed to the
// modules that keep a pointer into it, the high-level BIOS plan, a savestate slot asked for at
// start-up, the developer traces the environment asks for, then the scheduler runs the guest until
// it returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "runtime/core/cpu_state.h"

inline constexpr uint32_t kResetVector = 0xBFC00000;
inline constexpr uint32_t kBootStatus = 0x00400000;  // boot exception vectors
inline constexpr int kSavestateSlots = 12;

struct GuestEntryPlan {
    bool bios_hle = false;
    bool bios_hle_keep_intro = false;
    bool fast_boot = false;
    uint32_t entry_pc = 0;  // 0: no game configured
    bool netplay = false;
    std::filesystem::path exe_dir;    // where config.ini is looked for first
    std::filesystem::path state_dir;  // the writable-state folder: the savestate slots live under it
};

// The slot PSX_LOAD_SLOT names (0..11); nothing for any other value.
std::optional<int> load_slot_from_env();

// Savestates, for a configured game: the store keyed by this BIOS and game under the writable-state
// folder, then the slot PSX_LOAD_SLOT names staged for the first boundary (during netplay only reported,
// since loads there go through the netplay protocol).
void guest_configure_savestates(const GuestEntryPlan& plan);

// Zeroes the CPU, stores the memory operations and sets the reset vector and boot status.
void guest_cpu_prepare(CPUState* cpu);

// Plans and applies the high-level BIOS (environment over the plan's settings) and prints its lines.
void guest_bios_plan(GuestEntryPlan* plan);

// The CPU record handed to the modules that keep a pointer into it. Netplay's guest peer moves its
// savestates into its own sandbox here, after the savestate store was configured for this BIOS and
// game, so it takes their integrity and is not configured back to the player's folder afterwards.
// The determinism self-check starts last, with the BIOS checksum and the game's entry PC its
// snapshots carry.
void guest_hand_out(CPUState* cpu, uint32_t entry_pc);

// With netplay running: waits for the peer's start and the admission of the first tick, then runs
// the session's presentation in lockstep (driver vsync, idle skipping and movie skipping off).
// False when a return to the lobby was asked for meanwhile: guest code is then not entered.
bool guest_netplay_wait();

// Everything of the entry in order, then psx_scheduler_run; returns what the scheduler returned
// (0 at once when the netplay wait ended in a return to the lobby).
uint32_t guest_enter(CPUState* cpu, GuestEntryPlan plan);
