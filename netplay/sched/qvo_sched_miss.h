// A remote seat's input for the wire being admitted: missing (stall, or predict it now) or present.
#pragma once

#include <cstdint>

struct KNetSessionStats;

// 1 to stall, 0 to predict the seat's input now; `reason` gets the stall tag or the reason.
int qvo_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const KNetSessionStats* stats,
                             int prediction_cap, const char** reason);
void qvo_sched_note_remote_hit(int seat, uint32_t wire);
