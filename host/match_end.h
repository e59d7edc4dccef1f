// When a netplay match past its headless frame limit ends: one rule over what this peer knows of
// the limit's tick, so that the frame limit and the admission barrier judge alike.
#pragma once

struct MatchEndView {
    bool rollback;             // the match rolls back (otherwise it runs in delay-sync)
    bool last_confirmed;       // this peer holds the state of the tick, played on confirmed inputs
    bool peer_digests_agree;   // rollback: both peers' frame digests agree through the tick
    bool peer_holds_inputs;    // rollback: the other peer says it holds this peer's inputs through the tick
    bool peer_reached;         // delay-sync: the other peer's inputs are past the tick
    bool replay_under_way;     // rollback: play here may still go back over earlier ticks
    bool last_played;          // the frame of the tick has played since play last went back before it
    bool peer_gone;            // the other peer said goodbye or stopped answering
    bool out_of_time;          // the match has played on past its limit for as long as it may
};

// Whether the match ends now. It ends once settled: this peer holds the confirmed state of the
// tick, no replay is under way here (a peer that leaves while an episode it takes part in is open
// strands the other in it), and the other peer has the same state and every input through the tick.
// A peer the other left plays on alone while it still replays up to the tick with the inputs it
// holds. Either way, only for a while.
bool match_end_due(const MatchEndView& v);
