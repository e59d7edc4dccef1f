/*
 * Answers the console's questions about a netplay session by forwarding each call through one
 * record of function pointers, and holds the two flags the interrupt checks read inline. The
 * record starts as a full set of no-session functions, so the forwarders work before any bind and
 * test no pointer. Binding changes the record, and the next forwarded call uses the new function.
 */
#include "runtime/core/session_hooks.h"

#include "runtime/core/hook_bind.h"

int32_t g_np_active = 0;
int32_t g_psx_selfcheck_phase = 0;

namespace {

// The answers without a session: nothing to pump or snapshot, no replay, no seat, saves and loads
// left to the local machine.
void no_pump() {}
void no_poll(CPUState*, uint32_t) {}
int no_answer() { return 0; }
// Also answers for the sticky block PC, which has the same signature; 0 there means no PC is
// known.
uint32_t no_tick() { return 0; }
int no_slot() { return -1; }
int no_request(int) { return 0; }
int no_recovery(CPUState*, uint32_t*) { return 0; }

constexpr PsxSessionHooks kNoSession = {
    .pump = no_pump,
    .poll_snap = no_poll,
    .selfcheck_poll = no_poll,
    .is_resimulating = no_answer,
    .sim_tick = no_tick,
    .local_slot = no_slot,
    .is_host = no_answer,
    .request_save = no_request,
    .request_load = no_request,
    .rb_sticky_bb_pc = no_tick,
    .rb_recover_null_pc = no_recovery,
    .cd_bisect_active = no_answer,
};

// Initialised from a constant, so it is already filled when other files' static constructors run.
PsxSessionHooks s_bound = kNoSession;

}  // namespace

void psx_netplay_set_active(int32_t active) { g_np_active = active; }
void psx_selfcheck_set_phase(int32_t phase) { g_psx_selfcheck_phase = phase; }

void psx_session_bind_hooks(const PsxSessionHooks* hooks)
{
    using H = PsxSessionHooks;
    // A function added to PsxSessionHooks needs an entry here and in kNoSession: an initialiser
    // left out there would be a null pointer, which its forwarder would call.
    hook_bind(s_bound, hooks, kNoSession, &H::pump, &H::poll_snap, &H::selfcheck_poll, &H::is_resimulating,
              &H::sim_tick, &H::local_slot, &H::is_host, &H::request_save, &H::request_load,
              &H::rb_sticky_bb_pc, &H::rb_recover_null_pc, &H::cd_bisect_active);
}

void psx_session_pump() { s_bound.pump(); }
void psx_session_poll_snap(CPUState* cpu, uint32_t resume_pc) { s_bound.poll_snap(cpu, resume_pc); }
void psx_session_selfcheck_poll(CPUState* cpu, uint32_t hint_pc) { s_bound.selfcheck_poll(cpu, hint_pc); }
int psx_session_is_resimulating() { return s_bound.is_resimulating(); }
uint32_t psx_session_sim_tick() { return s_bound.sim_tick(); }
int psx_session_local_slot() { return s_bound.local_slot(); }
int psx_session_is_host() { return s_bound.is_host(); }
int psx_session_request_save(int slot) { return s_bound.request_save(slot); }
int psx_session_request_load(int slot) { return s_bound.request_load(slot); }
uint32_t psx_session_rb_sticky_bb_pc() { return s_bound.rb_sticky_bb_pc(); }
int psx_session_rb_recover_null_pc(CPUState* cpu, uint32_t* pc) { return s_bound.rb_recover_null_pc(cpu, pc); }
int psx_session_cd_bisect_active() { return s_bound.cd_bisect_active(); }
