// The register accessors' side of the access log.
#pragma once

#include <cstdint>

namespace sim {

void access_log_record(bool store, uint64_t phys, uint32_t value);

}  // namespace sim
