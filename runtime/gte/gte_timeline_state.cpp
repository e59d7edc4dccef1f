// The precision timeline's state, below the shadows that read it and the timeline that changes it.
#include "runtime/gte/gte_timeline_state.h"

namespace Corvane::GTE {

uint32_t s_speculative_depth = 0;
int s_speculative_timeline_invalidated = 0;
int s_gte_replay_sandbox = 0;
uint32_t s_gte_caller_ra = 0;
uint32_t s_gte_replay_saved_caller_ra = 0;

}  // namespace Corvane::GTE
