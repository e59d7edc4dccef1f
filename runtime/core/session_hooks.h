// What the console asks of a netplay session and of the determinism self-check, which both sit
// above it: whether a match is running and the self-check's phase, read inline on the hot paths,
// and a record of the session's functions that the shell binds at start-up. While no record is
// bound (or for an entry the record leaves null) each call answers as it does when there is no
// session. Main thread only.
#pragma once

#include <cstdint>

struct CPUState;

// 1 from a session's successful start until its shutdown; the session sets it. Read inline because
// every interrupt check asks.
extern int32_t g_np_active;
inline int psx_netplay_active() { return g_np_active; }
void psx_netplay_set_active(int32_t active);

// The phase the self-check is in (0: off), which the self-check sets; read inline where the
// interrupt check asks at every taken branch.
extern int32_t g_psx_selfcheck_phase;
inline int32_t psx_selfcheck_phase() { return g_psx_selfcheck_phase; }
inline int psx_selfcheck_enabled() { return g_psx_selfcheck_phase != 0 ? 1 : 0; }
void psx_selfcheck_set_phase(int32_t phase);

// The session's functions the console calls, each named after the session's own.
struct PsxSessionHooks {
    // The cycle counter's periodic turn while a match runs.
    void (*pump)();
    // The interrupt check's safe points, right after the savestate poll: the rollback snapshot and
    // the self-check's armed snapshot or load.
    void (*poll_snap)(CPUState* cpu, uint32_t resume_pc);
    void (*selfcheck_poll)(CPUState* cpu, uint32_t hint_pc);
    int (*is_resimulating)();
    uint32_t (*sim_tick)();
    int (*local_slot)();
    int (*is_host)();
    // Synchronised savestates: 0 = no match is running (save or load locally), 1 = taken.
    int (*request_save)(int slot);
    int (*request_load)(int slot);
    // The rollback host's last good block PC, and its recovery of a null top-level resume PC.
    uint32_t (*rb_sticky_bb_pc)();
    int (*rb_recover_null_pc)(CPUState* cpu, uint32_t* pc);
    // 1 while the CD bisect window is open: the drive then logs its command traffic.
    int (*cd_bisect_active)();
};

// The entries are copied at the call; nullptr binds the no-session answers again.
void psx_session_bind_hooks(const PsxSessionHooks* hooks);

// The console's calls into the session through the bound record.
void psx_session_pump();
void psx_session_poll_snap(CPUState* cpu, uint32_t resume_pc);
void psx_session_selfcheck_poll(CPUState* cpu, uint32_t hint_pc);
int psx_session_is_resimulating();
uint32_t psx_session_sim_tick();
int psx_session_local_slot();  // -1 without a session
int psx_session_is_host();
int psx_session_request_save(int slot);
int psx_session_request_load(int slot);
uint32_t psx_session_rb_sticky_bb_pc();
int psx_session_rb_recover_null_pc(CPUState* cpu, uint32_t* pc);
int psx_session_cd_bisect_active();
