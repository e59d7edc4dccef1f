// The stall tag: why the admission scheduler holds the current tick, kept in its module state.
#include "netplay/sched/qvo_sched_stall.h"

#include <cstdio>

#include "netplay/sched/qvo_sched_state.h"

void qvo_sched_set_admit_stall(const char* text)
{
    if (!text || !*text) {
        qvo_sched_clear_admit_stall();
        return;
    }
    std::snprintf(g_qs.stall_tag, sizeof g_qs.stall_tag, "%s", text);
}

void qvo_sched_clear_admit_stall() { g_qs.stall_tag[0] = '\0'; }
const char* qvo_sched_admit_stall_tag() { return g_qs.stall_tag; }
