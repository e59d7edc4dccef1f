/*
 * Takes the guest from a launch plan to running code. guest_enter sets the order: prepare the CPU,
 * settle the BIOS plan, load the hotkeys, configure save states, hand the CPU to the modules that
 * need it, then run the scheduler. An active netplay session adds a wait for the peer just before
 * the run, and giving up there means no guest code runs. The plan is passed by value, so the
 * environment overrides written into it do not reach the caller's copy.
 */
#include "app/guest_entry.h"

#include <cstdio>
#include <cstdlib>

#include "app/launch_sequence.h"
#include "app/shell_settings.h"
#include "host/host_keymap.h"
#include "host/host_settings.h"
#include "host/menus/savestate_menu_loop.h"
#include "host/netplay_barrier.h"
#include "host/present_cadence.h"
#include "netplay/psx_netplay.h"
#include "platform/log.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/trace_arming.h"
#include "runtime/diag/debug_server.h"
#include "runtime/hle/bios_hle.h"
#include "runtime/hle/bios_hle_plan.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_loader_diag.h"
#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_store.h"

namespace {

inline constexpr const char* kHotkeyFile = "config.ini";
inline constexpr int kAdmitStallChars = 64;

// Set: non-empty and not beginning with "0" is on; unset keeps the setting.
bool env_over(const char* name, bool setting)
{
    const char* v = std::getenv(name);
    if (v == nullptr)
        return setting;
    return v[0] != '\0' && v[0] != '0';
}

// Falls back to an empty string, since the log calls below pass the result straight to %s.
const char* image_id()
{
    const PsxBiosImage* image = psx_bios_active_image();
    return image != nullptr && image->image_id != nullptr ? image->image_id : "";
}

// The host hotkeys from config.ini beside the program, else in the current folder, else the
// default bindings.
void load_hotkeys(const std::filesystem::path& exe_dir)
{
    const std::filesystem::path candidates[] = {exe_dir / kHotkeyFile, kHotkeyFile};
    for (const std::filesystem::path& path : candidates) {
        // With an error code, a path that cannot be examined counts as having no file instead of
        // throwing, and the next candidate is tried.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            host_keymap_load(path.c_str());
            return;
        }
    }
    host_keymap_load(nullptr);
}

}  // namespace

// Gives save states and rewind the same BIOS checksum and game entry, then stages the slot asked
// for in the environment. That request comes last, once the state folder has been supplied.
void guest_configure_savestates(const GuestEntryPlan& plan)
{
    const PsxBiosImage* image = psx_bios_active_image();
    const bool openbios = image != nullptr && image->bundled != 0;
    const PsxBiosBackend* bundled = psx_bios_bundled();
    // Taken from the bundled image even when another BIOS is active; zero when there is no bundled
    // image.
    const uint32_t openbios_word =
        bundled != nullptr && bundled->image != nullptr ? bundled->image->image_wordsum : 0;
    savestate_configure(plan.state_dir.c_str(), memory_get_bios_checksum(), plan.entry_pc,
                        openbios ? "openbios" : "scph1001", openbios_word);
    psx_rewind_set_depth(g_rewind_depth);
    psx_rewind_set_interval(g_rewind_interval);
    psx_rewind_configure(memory_get_bios_checksum(), plan.entry_pc);
    const std::optional<int> slot = load_slot_from_env();
    if (!slot)
        return;
    // In netplay the slot is only reported, not loaded. Otherwise a line is logged only when the
    // request returns nonzero, so a refused request is silent here.
    if (plan.netplay)
        platform::log_progress("PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)", *slot);
    else if (savestate_request_load(*slot) != 0)
        platform::log_progress("PSX_LOAD_SLOT=%d staged", *slot);
}

std::optional<int> load_slot_from_env()
{
    const char* v = std::getenv("PSX_LOAD_SLOT");
    if (v == nullptr || v[0] == '\0')
        return std::nullopt;
    char* end = nullptr;
    // Reading stops at the first character that is not a digit, so "3abc" is read as 3. "abc",
    // "-1" and numbers from kSavestateSlots upward give no slot, and so does an overflowing one,
    // which strtol clamps to the largest long.
    const long slot = std::strtol(v, &end, 10);
    if (end == v || slot < 0 || slot >= kSavestateSlots)
        return std::nullopt;
    return int(slot);
}

void guest_cpu_prepare(CPUState* cpu)
{
    // The access functions go in as read and write pairs for word, half and byte. The PC and
    // status register are set after this call, so the reset cannot overwrite them.
    psx_cpu_state_reset(cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    psx_icache_reset();
    cpu->pc = kResetVector;
    cpu->cop0[kPsxCop0Sr] = kBootStatus;
}

// Writes the environment overrides back into the plan, then lets psx_bios_hle_plan weigh the
// wishes against what the active image offers. A feature the image cannot support is logged and
// the boot goes on without it.
void guest_bios_plan(GuestEntryPlan* plan)
{
    plan->bios_hle = env_over("PSX_BIOS_HLE", plan->bios_hle);
    plan->bios_hle_keep_intro = env_over("PSX_BIOS_HLE_KEEP_INTRO", plan->bios_hle_keep_intro);
    const PsxBiosImage* image = psx_bios_active_image();
    PsxBiosHlePlanIn in{};
    in.high_level = plan->bios_hle;
    in.keep_intro = plan->bios_hle_keep_intro;
    in.fast_boot = plan->fast_boot;
    // With no active image, both this and the shell entry count as missing.
    in.has_deliver_event = image != nullptr && image->deliver_event_ret != 0;
    in.has_shell_entry = image != nullptr && image->shell_entry_phys != 0;
    // An entry address of zero stands for no configured game, the same test guest_enter uses
    // before configuring save states.
    in.game_configured = plan->entry_pc != 0;
    const PsxBiosHlePlanOut out = psx_bios_hle_plan(in);
    if (out.kernel_calls_unavailable)
        platform::log_progress("bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE",
                               image_id());
    if (out.boot_skip_unavailable)
        platform::log_progress("BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro",
                               image_id());
    // Must come before the log line below, which asks the BIOS module for its mode instead of
    // printing the plan.
    psx_bios_hle_configure(out.kernel_calls, out.boot_skip);
    platform::log_progress("bios_backend=%s  bios_boot=%s  image=%s", psx_bios_hle_backend_name(),
                           psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image_id());
}

// The memory and interrupt modules receive addresses inside this CPU's cop0 registers, so the
// object must stay in place for as long as they use them.
void guest_hand_out(CPUState* cpu, uint32_t entry_pc)
{
    psx_netplay_bind_guest_saves();
    memory_set_sr_ptr(&cpu->cop0[kPsxCop0Sr]);
    psx_irq_set_cause_ptr(&cpu->cop0[kPsxCop0Cause]);
    debug_server_set_cpu(cpu);
    psx_netplay_bind_cpu(cpu);
    psx_selfcheck_init(cpu, memory_get_bios_checksum(), entry_pc);
}

bool guest_netplay_wait()
{
    // The barrier pumps the window's events first and drops a pending close.
    platform::log_progress("netplay waiting for peer START + tick-0 admit…");
    // Flushed before the wait, or the message could sit in the buffer while the player sees
    // nothing happen.
    std::fflush(stdout);
    netplay_barrier_admit();
    // A return to the lobby during the wait leaves here before vsync, idle skip or movie skipping
    // has been touched.
    if (psx_return_to_lobby_requested())
        return false;
    // Set before the cadence is applied, so that call already runs with the flag in place.
    host_settings_edit().netplay_vsync_forced_off = 1;
    apply_present_cadence();
    if (psx_idle_skip_force_off() != 0)
        platform::log_progress("netplay — idle_skip forced off");
    host_settings_edit().auto_skip_fmv = 0;
    platform::log_progress("netplay lockstep armed (sim_tick=%u, vsync off)", psx_netplay_sim_tick());
    std::fflush(stdout);
    // Only prints state for a second or later session; the first enters without this line. A "-"
    // stands for an empty stall text.
    if (s_emu_session >= 2) {
        char stall[kAdmitStallChars] = {};
        uint32_t sim = 0;
        int lead = 0;
        psx_netplay_admit_wait_info(stall, sizeof stall, &sim, &lead);
        std::fprintf(stderr, "corvane: rematch enter-guest sim=%u stall=%s lead=%d device_svc=%d call_unit=%d cyc=%llu\n",
                     sim, stall[0] != '\0' ? stall : "-", lead, psx_cycles_in_device_service(),
                     int(overlay_loader_call_unit_depth()), static_cast<unsigned long long>(psx_cycles_now()));
        std::fflush(stderr);
    }
    return true;
}

uint32_t guest_enter(CPUState* cpu, GuestEntryPlan plan)
{
    guest_cpu_prepare(cpu);
    guest_bios_plan(&plan);
    cpu->pc = kResetVector;
    cpu->cop0[kPsxCop0Sr] = kBootStatus;
    load_hotkeys(plan.exe_dir);
    savestate_menu_use_keymap_labels();
    // Without a game entry, save states and rewind are not configured and PSX_LOAD_SLOT is not
    // read.
    if (plan.entry_pc != 0)
        guest_configure_savestates(plan);
    guest_hand_out(cpu, plan.entry_pc);
    platform::log_progress_as("corvane runtime: ", "executing from PC=0x%08X", cpu->pc);
    platform::log_progress("thread scheduler = %s (PSX_HLE_SCHEDULER)",
                           psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    psx_trace_arm_from_env();
    // An abandoned wait returns 0 without starting the scheduler; otherwise the caller gets the
    // scheduler's own result.
    if (psx_netplay_active() && !guest_netplay_wait())
        return 0;
    return psx_scheduler_run(cpu);
}
