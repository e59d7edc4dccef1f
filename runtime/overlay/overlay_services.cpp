/*
 * Collects the addresses of runtime functions and a few shared variables into one flat table of
 * untyped pointers, through which a shard reaches the runtime by slot number. The fill builds the
 * list locally in slot order and copies it into the global table, so that table holds only nulls
 * until the fill has run. The five PGXP hooks sit behind a second array, whose address takes the
 * last slot. Position is the whole contract: a reordered or dropped entry still compiles, but the
 * shard would then call the wrong function.
 */
#include "runtime/overlay/overlay_services.h"

#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_timing.h"
#include "runtime/core/traps.h"
#include "runtime/core/unknown_dispatch.h"
#include "runtime/gte/gte.h"
#include "runtime/gte/pgxp.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/overlay/overlay_dispatch.h"
#include "runtime/widescreen/ws_evidence.h"
#include "runtime/widescreen/ws_hooks.h"
#include "runtime/widescreen/ws_view_cone.h"
#include "runtime/widescreen/ws_viewport.h"

OverlayServiceTable g_overlay_services;

namespace {

// The PGXP hooks in the order shards index them.
void* s_pgxp_hooks[5];

template <typename F>
void* address_of(F* f)
{
    // Casting a function pointer to void* relies on a platform where code and data addresses have
    // the same representation.
    return reinterpret_cast<void*>(f);
}

}  // namespace

void overlay_services_fill()
{
    // These live in a static array because slot 42 hands out the array's address, which has to
    // outlast this call.
    s_pgxp_hooks[0] = address_of(psx_pgxp_load);
    s_pgxp_hooks[1] = address_of(psx_pgxp_store);
    s_pgxp_hooks[2] = address_of(psx_pgxp_alu);
    s_pgxp_hooks[3] = address_of(psx_pgxp_muldiv);
    s_pgxp_hooks[4] = address_of(psx_pgxp_cop2);
    // The null at slot 7 holds its place so that later entries keep their numbers, such as
    // psx_native_bad_entry at 16. Entries without address_of are addresses of variables, through
    // which a reader sees the current value. Too few initialisers would silently leave nulls at
    // the end.
    void* const table[kOverlayServiceSlots] = {
        address_of(overlay_dispatch_call_probed),
        address_of(overlay_ci_wrapper),
        address_of(overlay_ci_at_wrapper),
        address_of(overlay_advance_cycles),
        address_of(gte_execute),
        address_of(psx_syscall),
        address_of(psx_unknown_dispatch),
        nullptr,
        address_of(psx_restore_state_escape),
        &g_psx_call_bail,
        &g_psx_bail_first,
        &g_psx_bail_resolved,
        address_of(psx_ws_backdrop_x),
        address_of(psx_ws_x_margin),
        address_of(psx_ws_sprite_tag),
        address_of(psx_ws_backdrop_value),
        address_of(psx_native_bad_entry),
        address_of(psx_cyc_load_word_slow),
        address_of(psx_cyc_load_half_slow),
        address_of(psx_cyc_load_byte_slow),
        address_of(psx_cyc_lwc2_read),
        address_of(psx_icache_fetch_fn),
        address_of(psx_muldiv_set),
        address_of(psx_muldiv_stall),
        address_of(psx_mult_latency_s),
        address_of(psx_mult_latency_u),
        address_of(psx_gte_stall),
        address_of(psx_gte_read),
        address_of(psx_slice_block_impl),
        address_of(gte_read_data),
        address_of(gte_read_ctrl),
        address_of(gte_write_data),
        address_of(gte_write_ctrl),
        address_of(psx_rfe_mark_escape),
        address_of(psx_ws_player_x_bound),
        address_of(gte_precision_store_word),
        address_of(psx_ws_depth_bound),
        address_of(psx_ws_plane_nx),
        address_of(psx_ws_xclip_bound),
        address_of(psx_ws_cull_keep_result),
        address_of(psx_ws_aspect_cone_result),
        address_of(psx_ws_angle_widen),
        s_pgxp_hooks,
    };
    for (int i = 0; i < kOverlayServiceSlots; ++i)
        g_overlay_services.slot[i] = table[i];
}
