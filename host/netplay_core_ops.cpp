/*
 * Holds the one pointer through which the host reaches the session, starting at a table of the
 * runtime's functions. Callers fetch the table through netplay_core, so a swapped one takes effect
 * at their next fetch.
 */
#include "host/netplay_core_ops.h"

namespace {

// Filled by position: the order must follow the members of NetplayCoreOps, as several share a
// signature and would swap without a compile error.
const NetplayCoreOps kSessionOps = {
    [] { return psx_netplay_active(); },
    psx_netplay_is_running,
    psx_netplay_pump,
    psx_netplay_touch_peer_liveness,
    psx_netplay_in_load_barrier,
    psx_netplay_running_liveness_timeout_ms,
    psx_netplay_peer_disconnected,
    psx_netplay_consume_load_apply_failed,
    psx_netplay_admit_wait_info,
    psx_netplay_input_desync,
    psx_netplay_needs_local_sample,
    psx_netplay_rb_tip_holding,
    psx_netplay_input_player,
    psx_netplay_local_slot,
    psx_netplay_stage_local,
    psx_netplay_sim_tick,
    psx_netplay_poll_admit,
    psx_netplay_wait_recv,
    psx_netplay_shutdown,
};

const NetplayCoreOps* s_core = &kSessionOps;

}  // namespace

void netplay_barrier_set_core(const NetplayCoreOps* ops) { s_core = ops != nullptr ? ops : &kSessionOps; }

const NetplayCoreOps& netplay_core() { return *s_core; }
