// The precision timeline's state: the depth of nested speculative sections and whether one of them
// deferred a new generation, whether a side-effect replay runs, and the guest call site of the GTE
// command (kept aside during a replay). Read by the commands, PGXP, the geometry table and the
// widescreen side; changed only through the timeline's functions (gte_timeline.h).
#pragma once

#include <cstdint>

namespace Corvane::GTE {

extern uint32_t s_speculative_depth;
extern int s_speculative_timeline_invalidated;
extern int s_gte_replay_sandbox;
extern uint32_t s_gte_caller_ra;
extern uint32_t s_gte_replay_saved_caller_ra;

}  // namespace Corvane::GTE
