// The session's functions as the console calls them, in the record the console owns.
#include "netplay/psx_netplay.h"
#include "netplay/rollback/psx_netplay_rb_cd_bisect.h"
#include "netplay/selfcheck/psx_selfcheck.h"

namespace {

// Gathers free functions of the session into one constant table, so the console calls them through
// pointers instead of by name. The table is built at compile time and holds no session state.
constexpr PsxSessionHooks kSessionHooks = {
    .pump = psx_netplay_pump,
    .poll_snap = psx_netplay_poll_snap,
    .selfcheck_poll = psx_selfcheck_poll,
    .is_resimulating = psx_netplay_is_resimulating,
    .sim_tick = psx_netplay_sim_tick,
    .local_slot = psx_netplay_local_slot,
    .is_host = psx_netplay_is_host,
    .request_save = psx_netplay_request_save,
    .request_load = psx_netplay_request_load,
    .rb_sticky_bb_pc = psx_netplay_rb_sticky_bb_pc,
    .rb_recover_null_pc = psx_netplay_rb_recover_null_pc,
    .cd_bisect_active = psx_netplay_cd_bisect_active,
};

}  // namespace

// The record has static storage, so the pointer stays valid for the whole run and is the same on
// every call.
const PsxSessionHooks* psx_netplay_session_hooks() { return &kSessionHooks; }
