// The GPU's share of every vertical blank: line flag, frame statistics, the vblank interrupt and the
// host's present callback, which netplay defers to the next safe interrupt check.
#include "config/resume_pcs.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/mod_hooks.h"
#include "runtime/core/session_hooks.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/sio/sio.h"

int32_t g_doff_min_last = 0;
int32_t g_doff_max_last = 0;
uint32_t g_doff_cnt_last = 0;

namespace {


void (*vblank_callback)(void) = nullptr;
int s_present_pending = 0;
int s_flushing_present = 0;

// A deferred present waits while the guest stands inside one of the game's unresumable sequences.
bool is_hold_pc(uint32_t pc) { return CorvaneV4::resume_pc_is_held(pc); }

void roll_draw_offset_stats()
{
    if (g_doff_cnt_this != 0) {
        g_doff_cnt_last = g_doff_cnt_this;
        g_doff_min_last = g_doff_min_this;
        g_doff_max_last = g_doff_max_this;
    }
    g_doff_min_this = kNoOffsetMin;
    g_doff_max_this = kNoOffsetMax;
    g_doff_cnt_this = 0;
}

// Under netplay no frame is presented while a card transfer is live or the guest stands at a hold PC.
bool netplay_holds_present()
{
    if (sio_hold_present_for_card())
        return true;
    const uint32_t a = psx_compiled_irq_resume_pc(), b = psx_last_irq_check_pc();
    const uint32_t c = psx_session_rb_sticky_bb_pc();
    return is_hold_pc(a) || (a == 0 && is_hold_pc(b)) || (a == 0 && b == 0 && is_hold_pc(c));
}

}  // namespace

void gpu_vblank_tick()
{
    const uint32_t old_lcf = g_gpu.lcf;
    g_gpu.lcf ^= 1;
    if (g_gpu.vertical_interlace)
        g_gpu.interlace_field = old_lcf;
    roll_draw_offset_stats();
    g_gpu_ws_hooks.vblank();
    gpustat_poll_count = 0;
    mod_hooks_on_vblank();
    sio_zib_card_unstick_pump();
    psx_irq_raise(PSX_IRQ_VBLANK, 0);

    if (vblank_callback == nullptr)
        return;
    if (!psx_netplay_active())
        vblank_callback();
    else if (s_present_pending < 1)
        s_present_pending = 1;
}

void gpu_vblank_flush_present()
{
    if (s_flushing_present || s_present_pending < 1 || psx_get_in_exception())
        return;
    if (psx_netplay_active() && netplay_holds_present())
        return;
    s_flushing_present = 1;
    while (vblank_callback != nullptr && s_present_pending >= 1) {
        --s_present_pending;
        vblank_callback();
    }
    if (vblank_callback == nullptr && s_present_pending > 0)
        s_present_pending = 0;
    s_flushing_present = 0;
}

void gpu_vblank_clear_deferred_present()
{
    s_present_pending = 0;
    s_flushing_present = 0;
}

int gpu_vblank_arm_deferred_present()
{
    const int old = s_present_pending;
    if (s_present_pending <= 0)
        s_present_pending = 1;
    return old;
}

int gpu_vblank_present_pending() { return s_present_pending > 0 ? 1 : 0; }

void gpu_vblank_release_present_flush_guard() { s_flushing_present = 0; }

void gpu_set_vblank_callback(void (*fn)(void)) { vblank_callback = fn; }
