// The pages of "/dev/mem" the program has mapped, and what their addresses
// stand for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr size_t page_size = 4096;

struct Translation {
    uint64_t phys;  // the physical address the program's address stands for
    bool writable;  // mapped with PROT_WRITE
    bool shared;    // MAP_SHARED: accesses reach the registers
    uint32_t* ram;  // the page's own memory: what a private mapping holds
};

// False when address lies in no mapped page.
bool translate(const volatile void* address, Translation* out);

// How "/dev/mem" refuses the program, as the scenario's `mem` statements ask.
struct MemFaults {
    bool denied;       // opening "/dev/mem" fails with EACCES
    bool locked_down;  // opening "/dev/mem" fails with EPERM
    int map_fail;      // the N-th mapping (from 1) fails with ENOMEM; 0: none
    int map_denied;    // the N-th mapping fails with EPERM; 0: none
};
MemFaults& mem_faults();

// Forgets every mapping, and every fault.
void mappings_reset();

}  // namespace sim
