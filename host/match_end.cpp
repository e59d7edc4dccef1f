/*
 * Decides from the view alone: running out of time outranks a departed peer, which outranks the
 * settled-state checks.
 */
#include "host/match_end.h"

bool match_end_due(const MatchEndView& v)
{
    if (v.out_of_time)
        return true;
    const bool replaying = v.rollback && (v.replay_under_way || !v.last_played);
    if (v.peer_gone)
        return !replaying;
    if (!v.last_confirmed || replaying)
        return false;
    return v.rollback ? v.peer_digests_agree && v.peer_holds_inputs : v.peer_reached;
}
