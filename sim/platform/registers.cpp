// The register accessors: each load and store reaches the model of the block
// that holds its physical address.
#include <cstdint>

#include "platform/platform.h"
#include "sim/models/memory_map.h"
#include "sim/outputs/access_log_writer.h"
#include "sim/outputs/trace.h"
#include "sim/room/clock_control.h"
#include "sim/room/world.h"

namespace sim {

namespace {

// Register blocks, from the peripheral base.
constexpr uint64_t GPIO_BLOCK = 0x200000;
constexpr uint64_t CM_BLOCK = 0x101000;
constexpr uint64_t PWM0_BLOCK = 0x20C000;
constexpr uint64_t PWM1_BLOCK = 0x20C800;
constexpr uint64_t GPIO_SIZE = 0x1000;
constexpr uint64_t CM_SIZE = 0x1000;
constexpr uint64_t PWM_SIZE = 0x800;

enum class Block { none, gpio, clock_manager, pwm0, pwm1 };

bool within(uint64_t offset, uint64_t block, uint64_t size)
{
    return offset >= block && offset - block < size;
}

Block block_of(uint64_t phys, uint32_t* offset)
{
    const BoardInfo& board = *world().board;
    // The Pi 5's base is no base: the pages near it hold none of these blocks.
    if (board.gpio == GpioChip::none || phys < board.peripheral_base) return Block::none;
    const uint64_t from_base = phys - board.peripheral_base;
    struct Range {
        uint64_t start;
        uint64_t size;
        Block block;
    };
    const Range ranges[] = {{GPIO_BLOCK, GPIO_SIZE, Block::gpio},
                            {CM_BLOCK, CM_SIZE, Block::clock_manager},
                            {PWM0_BLOCK, PWM_SIZE, Block::pwm0},
                            {PWM1_BLOCK, PWM_SIZE, board.has_pwm1 ? Block::pwm1 : Block::none}};
    for (const Range& r : ranges) {
        if (within(from_base, r.start, r.size)) {
            *offset = static_cast<uint32_t>(from_base - r.start);
            return r.block;
        }
    }
    return Block::none;
}

uint32_t load_register(uint64_t phys, int64_t now)
{
    World& w = world();
    uint32_t offset = 0;
    switch (block_of(phys, &offset)) {
    case Block::gpio: return w.gpio.read(offset, now);
    case Block::clock_manager: return w.clocks.read(offset, now);
    case Block::pwm0: return w.pwm[0].read(offset);
    case Block::pwm1: return w.pwm[1].read(offset);
    case Block::none: break;
    }
    return 0;
}

void store_register(uint64_t phys, uint32_t value, int64_t now)
{
    World& w = world();
    if (w.board->gpio == GpioChip::none) {
        fault("store 0x%llx not a register", static_cast<unsigned long long>(phys));
        return;
    }
    uint32_t offset = 0;
    switch (block_of(phys, &offset)) {
    case Block::gpio: w.gpio.write(offset, value, now); break;
    case Block::clock_manager: w.clocks.write(offset, value, now); break;
    case Block::pwm0: w.pwm[0].write(offset, value); break;
    case Block::pwm1: w.pwm[1].write(offset, value); break;
    case Block::none: break;
    }
}

// The register the program's address stands for; an address in no mapped page
// would be a segmentation fault on the Pi, a misaligned one a bus error.
Translation reach(const volatile uint32_t* reg, const char* access)
{
    clock_poll();
    note_register_access();
    Translation t{};
    if (!translate(reg, &t)) fatal_fault("%s outside the mapped pages", access);
    if (t.phys % sizeof(uint32_t) != 0)
        fatal_fault("%s 0x%llx misaligned", access, static_cast<unsigned long long>(t.phys));
    return t;
}

}  // namespace

}  // namespace sim

namespace platform {

uint32_t read32(const volatile uint32_t* reg)
{
    const sim::Translation t = sim::reach(reg, "load");
    // A private mapping is the process's own copy, not the device.
    const uint32_t value = t.shared ? sim::load_register(t.phys, sim::now_ns()) : *t.ram;
    sim::access_log_record(false, t.phys, value);
    return value;
}

void write32(volatile uint32_t* reg, uint32_t value)
{
    const sim::Translation t = sim::reach(reg, "store");
    if (!t.writable) sim::fatal_fault("store 0x%llx to a read-only page", static_cast<unsigned long long>(t.phys));
    sim::access_log_record(true, t.phys, value);
    const int64_t now = sim::now_ns();
    if (t.shared)
        sim::store_register(t.phys, value, now);
    else
        *t.ram = value;
    sim::after_register_store(now);
}

}  // namespace platform
