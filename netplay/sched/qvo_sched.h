// The admission scheduler of a rollback session: before each guest tick runs, whether it may run
// now, and for each remote seat whose input has not arrived, whether to predict it or wait a little.
// It keeps the input-delay bookkeeping, slows the local side a few milliseconds a tick when it runs
// ahead of the peer (timesync pacing), chooses the delay automatically, rebuilds the input cushion
// after a rollback episode and writes its diagnostic lines ("qvo: ") to standard error. It reaches
// the runtime only through the gate table the runtime binds. Main thread only.
#pragma once

#include <cstdint>

struct KNetSession;
struct KNetSessionStats;

struct QvoSchedHostGates {
    KNetSession** session_cell;
    int* delay_cell;       // D, written by the scheduler
    int* prediction_cell;  // P
    int* local_seat_cell;  // seat 0 is the host
    int forced_relay;      // a value: the session goes through a relay
    int* delay_floor_cell;  // non-zero: committed delays of 2 to 4 become 5
    void* user;
    uint32_t (*now_ms)(void* user);
    uint32_t (*rtt_ms)(void* user);
    bool (*episode_active)(void* user);
    bool (*tip_holding)(void* user);
    bool (*lockstep_no_invent)(void* user);
    const char* (*lockstep_stall_tag)(void* user);
    bool (*media_active)(void* user);
    bool (*desync_hold)(void* user);
    int (*pre_admit_hold)(void* user, uint32_t sim, uint32_t wire, const char** tag);
    uint32_t (*episode_count)(void* user);
    uint64_t (*replay_ticks_total)(void* user);
};

inline constexpr int kQvoStallTagChars = 80;

void qvo_sched_bind(const QvoSchedHostGates* gates);
void qvo_sched_reset_session();
bool qvo_sched_real_delay_enabled();
uint32_t qvo_sched_wire_for_sim(uint32_t sim);
void qvo_sched_sync_delay_from_session();
// 1 to stall the tick (the stall tag says why), 0 to go on.
int qvo_sched_pre_admit(uint32_t sim, uint32_t wire, const KNetSessionStats* stats);
// 1 to stall, 0 to predict the seat's input now; `reason` gets the stall tag or the reason.
int qvo_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const KNetSessionStats* stats,
                             int prediction_cap, const char** reason);
void qvo_sched_note_remote_hit(int seat, uint32_t wire);
void qvo_sched_post_admit(int invented);
void qvo_sched_note_mispredict(uint32_t age);
void qvo_sched_note_episode_boundary();
void qvo_sched_arm_absurd_invent_catchup();
void qvo_sched_set_admit_stall(const char* text);
void qvo_sched_clear_admit_stall();
const char* qvo_sched_admit_stall_tag();
// The scheduler's pacing debt in ms (what the local side still owes the peer).
uint32_t qvo_sched_pacing_debt_ms();
uint64_t qvo_mono_ms();
