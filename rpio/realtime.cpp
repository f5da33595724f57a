// Real-time scheduling of the calling thread: enter a policy at a priority in
// percent of its range, and return to the scheduling saved on entry.
#include <sched.h>

#include <cstdint>

#include "rpio/realtime_priority.h"
#include "rpio/rpio.h"

namespace {

// Every scheduling call is for the caller itself.
constexpr pid_t SELF = 0;
constexpr int32_t PERCENT_FULL = 100;

}  // namespace

namespace RPIO {

int32_t priorityInRange(int32_t percent, int32_t min, int32_t max)
{
    if (percent >= PERCENT_FULL) return max;
    if (percent <= 0) return min;
    return min + ((max - min) * percent) / PERCENT_FULL;
}

int32_t enter_rt(sched_policy_t& save, int32_t priority, int32_t policy)
{
    const int got_param = sched_getparam(SELF, &save.param);
    if (got_param != 0) return got_param;
    save.policy = sched_getscheduler(SELF);
    if (save.policy < 0) return save.policy;

    const int max = sched_get_priority_max(policy);
    if (max < 0) return max;
    const int min = sched_get_priority_min(policy);
    if (min < 0) return min;

    sched_param param = {};
    param.sched_priority = priorityInRange(priority, min, max);
    return sched_setscheduler(SELF, policy, &param);
}

int32_t leave_rt(sched_policy_t& save)
{
    return sched_setscheduler(SELF, save.policy, &save.param);
}

int32_t yield()
{
    return sched_yield();
}

}  // namespace RPIO
