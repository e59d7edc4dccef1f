// The steps of the pre-admission that watch the delay: the automatic delay, the 30-second scorecard
// and the pacing diagnostic line.
#pragma once

#include <cstdint>

struct KNetSessionStats;

void qs_auto_delay_step(uint32_t now);
void qs_scorecard_step(uint32_t now, uint32_t sim, const KNetSessionStats* stats);
void qs_cross_os_maybe_log(uint32_t now, uint32_t sim, const KNetSessionStats* stats);
