// The precision timeline: side-effect replays, speculative sections and the generation starts they
// defer. Replayed guest instructions compute in the GTE but leave no trace in PGXP, the geometry
// table, the widescreen evidence or the depth statistics.
#pragma once

#include <cstdint>

// Starts a new precision generation everywhere (PGXP and the geometry table); inside a speculative
// section the geometry table's new generation waits for the section's end.
void gte_precision_timeline_invalidate();
void gte_precision_speculative_begin();
void gte_precision_speculative_end();
// Returns 1 when it started a replay, 0 when one was already active.
int gte_replay_side_effects_begin();
void gte_replay_side_effects_end();
