// The admission scheduler's operations under the runtime's own prefix: the session's files and the
// rollback host call these, and the scheduler stays a library that knows nothing of the runtime.
// The binding that hands the scheduler its gate table is np_sched_bind (psx_netplay_internal.h).
#pragma once

#include <cstdint>

#include "netplay/sched/qvo_sched.h"

struct KNetSessionStats;

inline void np_sched_reset_session() { qvo_sched_reset_session(); }
inline uint32_t np_sched_wire_for_sim(uint32_t sim) { return qvo_sched_wire_for_sim(sim); }
inline bool np_sched_real_delay_enabled() { return qvo_sched_real_delay_enabled(); }
inline void np_sched_sync_delay_from_session() { qvo_sched_sync_delay_from_session(); }
inline int np_sched_pre_admit(uint32_t sim, uint32_t wire, const KNetSessionStats* stats)
{
    return qvo_sched_pre_admit(sim, wire, stats);
}
inline int np_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const KNetSessionStats* stats,
                                   int prediction_cap, const char** reason)
{
    return qvo_sched_on_remote_miss(seat, sim, wire, stats, prediction_cap, reason);
}
inline void np_sched_note_remote_hit(int seat, uint32_t wire) { qvo_sched_note_remote_hit(seat, wire); }
inline void np_sched_post_admit(int invented) { qvo_sched_post_admit(invented); }
inline void np_sched_set_admit_stall(const char* text) { qvo_sched_set_admit_stall(text); }
inline void np_sched_clear_admit_stall() { qvo_sched_clear_admit_stall(); }
inline const char* np_sched_admit_stall_tag() { return qvo_sched_admit_stall_tag(); }
inline void np_sched_note_mispredict(uint32_t age) { qvo_sched_note_mispredict(age); }
inline void np_sched_note_episode_boundary() { qvo_sched_note_episode_boundary(); }
inline void psx_netplay_timesync_on_episode_boundary() { qvo_sched_note_episode_boundary(); }
inline void np_sched_arm_absurd_invent_catchup() { qvo_sched_arm_absurd_invent_catchup(); }
