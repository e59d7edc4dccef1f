/*
 * Connects the determinism self-check to the running console through one constant table of
 * function pointers. Some entries are runtime functions used directly; the others are small
 * adapters that combine several runtime calls or turn a result into an int. The adapters hold no
 * state of their own: they act on the pad, interrupt, interpreter, overlay and GPU state that the
 * runtime keeps.
 */
#include "app/selfcheck_host.h"

#include "host/frontend_hooks.h"
#include "netplay/selfcheck/psx_selfcheck.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/diag/debug_server.h"
#include "runtime/gpu/gpu.h"
#include "runtime/interp/interp_resync.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/lockstep.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_loader_diag.h"
#include "runtime/sio/sio.h"

namespace {

// Feeds one recorded pad sample into a slot: buttons, four stick bytes in recorded order, then the
// requested pad type. `sticks` must hold four readable bytes.
void replay_pad(int slot, uint16_t buttons, const uint8_t sticks[4], int analog)
{
    // Only a slot on the multitap has its config capability cleared; other slots keep theirs.
    if (sio_pad_on_multitap(slot))
        sio_set_pad_config_capable(slot, 0);
    sio_set_pad_state_slot(slot, buttons);
    sio_set_pad_sticks(slot, sticks[0], sticks[1], sticks[2], sticks[3]);
    sio_request_pad_type(slot, analog);
}

// Brings cycle, interpreter and interrupt bookkeeping into line with a restored state; only the
// cycle step takes the CPU state.
void resync_after_load(CPUState* cpu)
{
    psx_cycles_resync_after_restore(cpu);
    interp_resync_after_restore();
    interrupts_resync_after_restore();
}

void settle_after_load()
{
    overlay_loader_clear_lazy_miss();
    psx_frontend_on_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
}

void ambient(PsxSelfcheckAmbient* out)
{
    // Zeroed first, then filled by the call; two of its counts are copied out at the end.
    KernelBlessStats bless{};
    psx_kernel_bless_stats(&bless);
    out->dirty_resume_pc = interp_diag().safe_resume_pc;
    out->irq_resume_pc = psx_compiled_irq_resume_pc();
    out->irq_check_pc = psx_last_irq_check_pc();
    out->irq_check_cycle = psx_last_irq_check_cycle();
    out->total_checks = psx_interrupt_total_checks();
    out->fast_maintenance = psx_interrupt_fast_maintenance();
    // Narrowed to 32 bits, so samples compare modulo 2^32.
    out->code_gen = uint32_t(dirty_ram_code_gen());
    out->guest_stores = memory_guest_store_count();
    out->irqctx_seq = interrupts_irqctx_seq();
    out->ls_suppress = g_ls_suppress_record;
    out->ls_mode = g_ls_mode;
    out->idle_skip = psx_idle_skip_setting();
    out->overlay_libraries = overlay_loader_registered_count();
    out->text_diverged_pages = dirty_ram_text_diverged_pages();
    out->kernel_bless_verified = bless.verified;
    out->kernel_bless_mismatched = bless.mismatched;
}

// Filled by position, so the entries must keep the member order of PsxSelfcheckHost; swapping two
// of the same signature would still compile.
const PsxSelfcheckHost kRuntimeHost = {
    psx_hle_scheduler_enabled,
    psx_idle_skip_force_off,
    [] { return int(fntrace_is_game_started()); },
    [] { return gpu_display_is_depth24() ? 1 : 0; },
    overlay_loader_set_load_freeze,
    overlay_loader_load_frozen,
    replay_pad,
    psx_cycles_now,
    interrupts_get_cycles_since_vblank,
    interrupts_set_cycles_since_vblank,
    debug_frame_count,
    debug_frame_count_set,
    resync_after_load,
    settle_after_load,
    psx_scheduler_resume_at,
    interrupts_log_last_vblank_irqctx,
    ambient,
};

}  // namespace

// The table has static storage, so the caller may keep the pointer and must not free it.
const PsxSelfcheckHost* selfcheck_runtime_host() { return &kRuntimeHost; }
