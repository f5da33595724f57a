// The end of a run.
#pragma once

#include <cstdint>

namespace sim {

// The `state` lines and `end` at t, standard output flushed, and the process
// ends at once without destructors, as a killed controller would: status 0, or
// 3 once any fault was reported.
[[noreturn]] void end_run(int64_t t);

}  // namespace sim
