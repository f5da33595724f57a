// Internal to rpio/: the clock pairs of the mapped clock manager.
#pragma once

#include <cstdint>

#include "rpio/rpio.h"

namespace RPIO {

// The CTL/DIV pair at a byte offset into the clock manager.
cm_ctldiv_t* clock_pair(uint32_t ctl_offset);

}  // namespace RPIO
