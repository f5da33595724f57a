#include "sim/models/memory_map.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "sim/outputs/trace.h"
#include "sim/platform/devices.h"
#include "sim/room/clock_control.h"
#include "sim/room/world.h"

namespace sim {

namespace {

// Offsets of the pages that hold the register blocks, from the peripheral base.
constexpr uint64_t GPIO_PAGE = 0x200000;
constexpr uint64_t CM_PAGE = 0x101000;
constexpr uint64_t PWM_PAGE = 0x20C000;  // PWM0 at 0x000, PWM1 at 0x800
// The Pi 5's "base" is no base: any page this close to it maps, and holds no
// registers.
constexpr uint64_t PI5_NEAR = 0x1000000;

// The program maps four pages and keeps them; a few more leave room for tests
// that map again.
constexpr int max_mappings = 8;

struct Mapping {
    bool used;
    uint64_t phys;
    bool writable;
    bool shared;
};

alignas(page_size) uint32_t pages[max_mappings][page_size / sizeof(uint32_t)];
Mapping mappings[max_mappings];
int map_calls = 0;
MemFaults faults;

void* fail(int error)
{
    errno = error;
    return MAP_FAILED;
}

bool page_exists(uint64_t offset)
{
    const BoardInfo& board = *world().board;
    const uint64_t base = board.peripheral_base;
    if (base == 0) return false;  // a board without peripherals that bcm_host knows
    if (board.gpio == GpioChip::none) return offset < base + PI5_NEAR;
    return offset == base + GPIO_PAGE || offset == base + CM_PAGE || offset == base + PWM_PAGE;
}

// As Linux checks a mapping of a file: a shared writable page needs a
// descriptor open for writing, every mapping one open for reading.
int access_error(const SimulatedDescriptor& d, int prot, bool shared)
{
    const int mode = d.flags & O_ACCMODE;
    if (mode == O_WRONLY) return EACCES;
    if (shared && (prot & PROT_WRITE) != 0 && mode != O_RDWR) return EACCES;
    return 0;
}

int slot_holding(const volatile void* address)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (int i = 0; i < max_mappings; ++i) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(pages[i]);
        if (a >= start && a < start + page_size) return i;
    }
    return -1;
}

void* map_memory(const SimulatedDescriptor& d, size_t length, int prot, int flags, int64_t offset)
{
    ++map_calls;
    if (map_calls == faults.map_fail) return fail(ENOMEM);
    if (map_calls == faults.map_denied) return fail(EPERM);
    const int type = flags & MAP_TYPE;
    const bool shared = type == MAP_SHARED || type == MAP_SHARED_VALIDATE;
    if (!shared && type != MAP_PRIVATE) return fail(EINVAL);
    // The simulated pages lie where the simulator keeps them.
    if ((flags & MAP_FIXED) != 0) return fail(EINVAL);
    if (length == 0 || length > page_size || offset < 0 || offset % page_size != 0) return fail(EINVAL);
    const int error = access_error(d, prot, shared);
    if (error != 0) return fail(error);
    if (!page_exists(static_cast<uint64_t>(offset))) return fail(EINVAL);
    int slot = 0;
    while (slot < max_mappings && mappings[slot].used) ++slot;
    if (slot == max_mappings) return fail(ENOMEM);
    std::memset(pages[slot], 0, page_size);
    mappings[slot] = {true, static_cast<uint64_t>(offset), (prot & PROT_WRITE) != 0, shared};
    trace("map 0x%llx", static_cast<unsigned long long>(offset));
    return pages[slot];
}

}  // namespace

bool translate(const volatile void* address, Translation* out)
{
    const int slot = slot_holding(address);
    if (slot < 0 || !mappings[slot].used) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(pages[slot]);
    const uintptr_t in_page = reinterpret_cast<uintptr_t>(address) - start;
    out->phys = mappings[slot].phys + in_page;
    out->writable = mappings[slot].writable;
    out->shared = mappings[slot].shared;
    out->ram = &pages[slot][in_page / sizeof(uint32_t)];
    return true;
}

void mappings_reset()
{
    for (Mapping& m : mappings) m.used = false;
    map_calls = 0;
    faults = MemFaults{};
}

MemFaults& mem_faults()
{
    return faults;
}

}  // namespace sim

namespace platform {

void* mmap(void* addr, size_t length, int prot, int flags, int fd, int64_t offset)
{
    sim::clock_poll();
    const sim::SimulatedDescriptor* d = sim::simulated_descriptor(fd);
    if (d == nullptr) return ::mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
    if (d->node != sim::Node::mem) return sim::fail(ENODEV);
    return sim::map_memory(*d, length, prot, flags, offset);
}

int munmap(void* addr, size_t length)
{
    sim::clock_poll();
    const int slot = sim::slot_holding(addr);
    // Linux unmaps nothing there without a word; for the program it is an
    // unwinding that went one page too far, or a page released twice.
    if (addr == MAP_FAILED || addr == nullptr || (slot >= 0 && !sim::mappings[slot].used)) {
        sim::fault("munmap 0x%llx not mapped", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(addr)));
        return 0;
    }
    if (slot < 0) return ::munmap(addr, length);
    if (addr != sim::pages[slot] || length == 0) {
        errno = EINVAL;
        return -1;
    }
    sim::mappings[slot].used = false;
    return 0;
}

}  // namespace platform
