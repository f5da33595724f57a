// Internal to rpio/: a priority given in percent of a policy's range.
#pragma once

#include <cstdint>

namespace RPIO {

// max above 99 percent, min at 0 percent or less, else min + (max - min) *
// percent / 100 truncated toward zero.
int32_t priorityInRange(int32_t percent, int32_t min, int32_t max);

}  // namespace RPIO
