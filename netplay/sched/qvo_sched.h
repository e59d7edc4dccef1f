// The admission scheduler of a rollback session: before each guest tick runs, whether it may run
// now, and for each remote seat whose input has not arrived, whether to predict it or wait a little.
// It keeps the input-delay bookkeeping, slows the local side a few milliseconds a tick when it runs
// ahead of the peer (timesync pacing), chooses the delay automatically, rebuilds the input cushion
// after a rollback episode and writes its diagnostic lines ("qvo: ") to standard error. It reaches
// the runtime only through the gate table the runtime binds. Main thread only.
#pragma once

#include <cstdint>

#include "netplay/sched/qvo_sched_gates.h"
#include "netplay/sched/qvo_sched_miss.h"
#include "netplay/sched/qvo_sched_stall.h"
#include "netplay/sched/qvo_sched_wire.h"

struct KNetSessionStats;

void qvo_sched_bind(const QvoSchedHostGates* gates);
void qvo_sched_reset_session();
void qvo_sched_sync_delay_from_session();
// 1 to stall the tick (the stall tag says why), 0 to go on.
int qvo_sched_pre_admit(uint32_t sim, uint32_t wire, const KNetSessionStats* stats);
void qvo_sched_post_admit(int invented);
void qvo_sched_note_mispredict(uint32_t age);
void qvo_sched_note_episode_boundary();
void qvo_sched_arm_absurd_invent_catchup();
// The scheduler's pacing debt in ms (what the local side still owes the peer).
uint32_t qvo_sched_pacing_debt_ms();
