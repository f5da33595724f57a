// The bridge's phases, move by move: the input's end waits for motion to go
// off, the end says "offline" once the broker has every message, again after
// a reconnection, and gives up at its deadline, with status 1 only when what
// the input said did not reach the broker.
#include <gtest/gtest.h>

#include "mqtt/bridge_phases.h"

namespace {

using Phase = BridgePhases::Phase;

BridgeFacts seen(int64_t now_ms, bool motion_holding, bool broker_has_all)
{
    BridgeFacts facts;
    facts.now_ms = now_ms;
    facts.motion_holding = motion_holding;
    facts.broker_has_all = broker_has_all;
    return facts;
}

TEST(BridgePhases, FollowsTheInputWhateverTheBrokerDoes)
{
    BridgePhases phases;
    for (const bool has_all : {false, true}) {
        EXPECT_FALSE(phases.advance(seen(INT64_MAX - 1, false, has_all)));
        EXPECT_EQ(phases.phase(), Phase::following);
    }
    EXPECT_TRUE(phases.reads_input());
    EXPECT_EQ(phases.deadline_ms(), INT64_MAX);
}

TEST(BridgePhases, AtTheInputsEndMotionGoesOffBeforeTheEnd)
{
    BridgePhases phases;
    phases.input_ended(1000);
    EXPECT_EQ(phases.phase(), Phase::holding_motion);
    EXPECT_FALSE(phases.reads_input());
    EXPECT_EQ(phases.deadline_ms(), 1000 + end_time_limit_ms);
    EXPECT_FALSE(phases.advance(seen(1500, true, true)));
    EXPECT_EQ(phases.phase(), Phase::holding_motion);
    // Motion's OFF was published at this wake-up, and acknowledged: the end
    // goes on at once.
    EXPECT_TRUE(phases.advance(seen(2000, false, true)));
    EXPECT_EQ(phases.phase(), Phase::saying_offline);
}

TEST(BridgePhases, SaysOfflineOnceTheBrokerHasEveryMessageThenFinishes)
{
    BridgePhases phases;
    phases.input_ended(0);
    EXPECT_FALSE(phases.advance(seen(10, false, false)));
    EXPECT_EQ(phases.phase(), Phase::publishing_rest);
    EXPECT_TRUE(phases.advance(seen(20, false, true)));
    EXPECT_EQ(phases.phase(), Phase::saying_offline);
    // "offline" itself is not acknowledged yet.
    EXPECT_FALSE(phases.advance(seen(30, false, false)));
    EXPECT_EQ(phases.phase(), Phase::saying_offline);
    EXPECT_FALSE(phases.advance(seen(40, false, true)));
    EXPECT_EQ(phases.phase(), Phase::finished);
    EXPECT_TRUE(phases.over());
}

TEST(BridgePhases, AReconnectionBeforeOfflineWasAcknowledgedSaysItAgain)
{
    // The new connection said "online": ending on it would leave the bridge
    // online, with no last will to correct it.
    BridgePhases phases;
    phases.stop_signal(0);
    EXPECT_TRUE(phases.advance(seen(10, false, true)));
    phases.reconnected();
    EXPECT_EQ(phases.phase(), Phase::publishing_rest);
    EXPECT_FALSE(phases.advance(seen(20, false, false)));
    EXPECT_TRUE(phases.advance(seen(30, false, true)));
    EXPECT_EQ(phases.phase(), Phase::saying_offline);
    // While following, a connection changes nothing.
    BridgePhases following;
    following.reconnected();
    EXPECT_EQ(following.phase(), Phase::following);
}

TEST(BridgePhases, AStopSignalEndsAtOnceWithinItsOwnTime)
{
    struct Case {
        const char* name;
        bool input_ended;  // at 0, before the signal at 1000
        bool motion_holding;
    };
    const Case cases[] = {
        {"while following", false, false},
        {"while motion holds after the input's end", true, true},
        {"after the input's end", true, false},
    };
    for (const Case& c : cases) {
        BridgePhases phases;
        if (c.input_ended) phases.input_ended(0);
        phases.advance(seen(500, c.motion_holding, false));
        phases.stop_signal(1000);
        // Neither a second signal nor the input's end, read at the same
        // wake-up, moves its deadline.
        phases.stop_signal(2000);
        phases.input_ended(1000);
        EXPECT_EQ(phases.deadline_ms(), 1000 + stop_time_limit_ms) << c.name;
        EXPECT_FALSE(phases.reads_input()) << c.name;
        EXPECT_FALSE(phases.advance(seen(1000 + stop_time_limit_ms - 1, c.motion_holding, false))) << c.name;
        EXPECT_EQ(phases.phase(), Phase::publishing_rest) << c.name;
        // The broker never took it all: the last will says offline.
        EXPECT_FALSE(phases.advance(seen(1000 + stop_time_limit_ms, c.motion_holding, false))) << c.name;
        EXPECT_EQ(phases.phase(), Phase::finished) << c.name;
    }
}

TEST(BridgePhases, TheDeadlineFailsOnlyWhatTheInputSaid)
{
    struct Case {
        const char* name;
        bool stop_signal;  // at 0, else the input's end at 0
        bool offline_said;
        bool broker_has_all;  // at the deadline
        Phase then;
        bool publish_offline;
    };
    const Case cases[] = {
        {"input's end, the rest unpublished", false, false, false, Phase::failed, false},
        {"input's end, offline unacknowledged", false, true, false, Phase::failed, false},
        {"input's end, offline acknowledged just in time", false, true, true, Phase::finished, false},
        // Published, but too late to wait for.
        {"input's end, the broker back just then", false, false, true, Phase::failed, true},
        {"stop signal, the rest unpublished", true, false, false, Phase::finished, false},
        {"stop signal, offline unacknowledged", true, true, false, Phase::finished, false},
    };
    for (const Case& c : cases) {
        BridgePhases phases;
        if (c.stop_signal)
            phases.stop_signal(0);
        else
            phases.input_ended(0);
        if (c.offline_said) {
            EXPECT_TRUE(phases.advance(seen(1, false, true))) << c.name;
        }
        const int64_t deadline_ms = phases.deadline_ms();
        EXPECT_FALSE(phases.advance(seen(deadline_ms - 1, false, false))) << c.name;
        EXPECT_FALSE(phases.over()) << c.name;
        EXPECT_EQ(phases.advance(seen(deadline_ms, false, c.broker_has_all)), c.publish_offline) << c.name;
        EXPECT_EQ(phases.phase(), c.then) << c.name;
    }
}

}  // namespace
