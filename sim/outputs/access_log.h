// A record of the last register accesses, for tests that check exactly which
// registers a driver read and wrote, in which order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

struct RegisterAccess {
    bool store;      // false: a load
    uint64_t phys;   // physical address of the register
    uint32_t value;  // the value stored, or the value the load returned
};

constexpr size_t access_log_capacity = 4096;

void access_log_clear();
// Accesses since the last clear (at most access_log_capacity; later ones are
// counted but not kept).
size_t access_log_size();
const RegisterAccess& access_log_at(size_t index);

}  // namespace sim
