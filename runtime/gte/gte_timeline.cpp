// Replay sandbox and speculative sections around the precision shadows.
#include "runtime/gte/gte_timeline.h"

#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/gte_timeline_state.h"
#include "runtime/gte/pgxp.h"

using namespace Corvane::GTE;

void gte_precision_timeline_invalidate()
{
    // PGXP can be told at once, because every speculative section also suppresses it and it then
    // holds its own change back. The geometry table gets no such delay here, so the flag below
    // carries it.
    pgxp_invalidate_all();
    if (s_speculative_depth != 0)
        s_speculative_timeline_invalidated = 1;
    else
        geometry_new_generation();
}

void gte_precision_speculative_begin()
{
    // Just the outermost section clears the flag; a nested begin must keep an invalidation noted
    // before it.
    if (s_speculative_depth++ == 0)
        s_speculative_timeline_invalidated = 0;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end()
{
    if (s_speculative_depth == 0)
        return;
    pgxp_suppress_end();
    if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        geometry_new_generation();
        s_speculative_timeline_invalidated = 0;
    }
}

int gte_replay_side_effects_begin()
{
    if (s_gte_replay_sandbox)
        return 0;
    s_gte_replay_sandbox = 1;
    // The call site is kept aside so that a replayed command may replace it without disturbing the
    // interrupted code.
    s_gte_replay_saved_caller_ra = s_gte_caller_ra;
    return 1;
}

void gte_replay_side_effects_end()
{
    if (!s_gte_replay_sandbox)
        return;
    s_gte_replay_sandbox = 0;
    s_gte_caller_ra = s_gte_replay_saved_caller_ra;
}
