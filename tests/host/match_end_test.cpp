// The end of a netplay match past its frame limit, over synthetic views of the limit's tick: the
// cases of the race in which one peer leaves while the other still replays up to the tick.
#include <gtest/gtest.h>

#include "host/match_end.h"

namespace {

// A rollback peer settled at the tick: its state confirmed, no replay, the other peer agreeing and
// holding every input.
MatchEndView settled()
{
    MatchEndView v{};
    v.rollback = true;
    v.last_confirmed = true;
    v.peer_digests_agree = true;
    v.peer_holds_inputs = true;
    v.last_played = true;
    return v;
}

TEST(MatchEnd, ARollbackPeerEndsOnlyOnceItAndTheOtherAreSettled)
{
    const struct {
        const char* name;
        void (*change)(MatchEndView*);
        bool ends;
    } kCases[] = {
        {"settled", [](MatchEndView*) {}, true},
        {"own state unconfirmed", [](MatchEndView* v) { v->last_confirmed = false; }, false},
        {"digests not agreed yet", [](MatchEndView* v) { v->peer_digests_agree = false; }, false},
        // The other's digests of the tick agree, yet it still misses inputs of this peer: leaving now
        // would end its match on a state it cannot confirm.
        {"other misses inputs", [](MatchEndView* v) { v->peer_holds_inputs = false; }, false},
        // An episode the other began, which this peer follows: leaving strands the other in it.
        {"episode open here", [](MatchEndView* v) { v->replay_under_way = true; }, false},
        {"played back before the tick", [](MatchEndView* v) { v->last_played = false; }, false},
        {"out of time, unsettled",
         [](MatchEndView* v) {
             v->peer_holds_inputs = false;
             v->replay_under_way = true;
             v->out_of_time = true;
         },
         true},
    };
    for (const auto& c : kCases) {
        MatchEndView v = settled();
        c.change(&v);
        EXPECT_EQ(match_end_due(v), c.ends) << c.name;
    }
}

TEST(MatchEnd, APeerTheOtherLeftPlaysOnAloneOnlyWhileItReplaysUpToTheTick)
{
    const struct {
        const char* name;
        bool replay_under_way, last_played, out_of_time, ends;
    } kCases[] = {
        {"settled play", false, true, false, true},
        {"inside a replay", true, true, false, false},
        {"tick not played again yet", false, false, false, false},
        {"inside a replay, out of time", true, false, true, true},
    };
    for (const auto& c : kCases) {
        MatchEndView v{};
        v.rollback = true;
        v.peer_gone = true;
        v.replay_under_way = c.replay_under_way;
        v.last_played = c.last_played;
        v.out_of_time = c.out_of_time;
        EXPECT_EQ(match_end_due(v), c.ends) << c.name;
    }
}

// Delay-sync play never goes back over a tick: the other's arrival at the tick settles it, and
// the other's leaving ends it.
TEST(MatchEnd, ADelaySyncPeerEndsWhenTheOtherReachedTheTickOrLeft)
{
    MatchEndView v{};
    v.last_confirmed = true;
    EXPECT_FALSE(match_end_due(v));
    v.peer_reached = true;
    EXPECT_TRUE(match_end_due(v));
    v.peer_reached = false;
    v.peer_gone = true;
    EXPECT_TRUE(match_end_due(v));
}

}  // namespace
