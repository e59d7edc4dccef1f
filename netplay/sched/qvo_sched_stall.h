// The admission scheduler's stall tag: why it holds the current tick ("" while it does not).
#pragma once

// An empty or null text clears the tag.
void qvo_sched_set_admit_stall(const char* text);
void qvo_sched_clear_admit_stall();
const char* qvo_sched_admit_stall_tag();
