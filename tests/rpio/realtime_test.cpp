// Real-time scheduling: the percent-to-priority mapping, and entering and
// leaving a policy, whether or not this process may choose SCHED_FIFO.
#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <cstdint>

#include "rpio/realtime_priority.h"
#include "rpio/rpio.h"

namespace {

struct Scheduling {
    int policy;
    int priority;
};

Scheduling current()
{
    sched_param param = {};
    sched_getparam(0, &param);
    return {sched_getscheduler(0), param.sched_priority};
}

struct PriorityCase {
    int32_t percent;
    int32_t min, max;
    int32_t priority;
};

TEST(RealtimePriority, PercentOfThePolicysRange)
{
    const PriorityCase cases[] = {
        {150, 1, 99, 99}, {100, 1, 99, 99}, {99, 1, 99, 98}, {50, 1, 99, 50}, {1, 1, 99, 1},
        {0, 1, 99, 1},    {-20, 1, 99, 1},  {50, 0, 0, 0},   {100, 0, 0, 0},  {33, 10, 20, 13},
    };
    for (const PriorityCase& c : cases)
        EXPECT_EQ(RPIO::priorityInRange(c.percent, c.min, c.max), c.priority)
            << c.percent << "% of " << c.min << ".." << c.max;
}

class RealtimeTest : public ::testing::Test {
protected:
    void SetUp() override { before = current(); }

    // Whatever a test did, the process goes on as it was.
    void TearDown() override
    {
        sched_param param = {};
        param.sched_priority = before.priority;
        sched_setscheduler(0, before.policy, &param);
    }

    Scheduling before = {};
};

TEST_F(RealtimeTest, EnterFifoAtHalfAndLeave)
{
    RPIO::sched_policy_t record = {};
    errno = 0;
    const int32_t result = RPIO::enter_rt(record, 50, SCHED_FIFO);
    EXPECT_EQ(record.policy, before.policy);
    EXPECT_EQ(record.param.sched_priority, before.priority);
    if (result == 0) {
        EXPECT_EQ(current().policy, SCHED_FIFO);
        EXPECT_EQ(current().priority, 50);
    } else {
        // Without the privilege the scheduling stays as it was.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(current().policy, before.policy);
        EXPECT_EQ(current().priority, before.priority);
    }
    EXPECT_EQ(RPIO::leave_rt(record), 0);
    EXPECT_EQ(current().policy, before.policy);
    EXPECT_EQ(current().priority, before.priority);
    EXPECT_EQ(RPIO::leave_rt(record), 0);
}

TEST_F(RealtimeTest, PercentagesMapOntoTheFifoRangeWhereAllowed)
{
    RPIO::sched_policy_t record = {};
    if (RPIO::enter_rt(record, 1, SCHED_FIFO) != 0) GTEST_SKIP() << "SCHED_FIFO not permitted here";
    const int max = sched_get_priority_max(SCHED_FIFO);
    const int min = sched_get_priority_min(SCHED_FIFO);
    const int32_t percents[] = {150, 100, 99, 50, 1, 0, -20};
    for (const int32_t percent : percents) {
        RPIO::sched_policy_t nested = {};
        ASSERT_EQ(RPIO::enter_rt(nested, percent, SCHED_FIFO), 0);
        EXPECT_EQ(current().priority, RPIO::priorityInRange(percent, min, max)) << percent;
        // A second entry saves the scheduling in force at that moment.
        EXPECT_EQ(nested.policy, SCHED_FIFO);
    }
    EXPECT_EQ(RPIO::leave_rt(record), 0);
    EXPECT_EQ(current().policy, before.policy);
}

TEST_F(RealtimeTest, APolicyWithOneValueAlwaysGetsIt)
{
    RPIO::sched_policy_t record = {};
    for (const int32_t percent : {150, 50, -20}) {
        EXPECT_EQ(RPIO::enter_rt(record, percent, SCHED_OTHER), 0);
        EXPECT_EQ(current().policy, SCHED_OTHER);
        EXPECT_EQ(current().priority, 0);
    }
}

TEST_F(RealtimeTest, AnInvalidPolicyFailsAndChangesNothing)
{
    RPIO::sched_policy_t record = {};
    errno = 0;
    EXPECT_EQ(RPIO::enter_rt(record, 50, -1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(record.policy, before.policy);
    EXPECT_EQ(current().policy, before.policy);
    EXPECT_EQ(current().priority, before.priority);
}

TEST(RealtimeYield, GivesUpTheProcessor)
{
    EXPECT_EQ(RPIO::yield(), 0);
}

}  // namespace
