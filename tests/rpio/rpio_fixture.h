// Shared set-up of the RPIO tests: a fresh simulated board, a fresh RPIO
// module state (a fresh board needs a fresh mapping), and helpers that read
// the register access log by physical address.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "rpio/rpio.h"
#include "rpio/rpio_state.h"
#include "sim/outputs/access_log.h"
#include "sim/room/board.h"
#include "sim/room/sim_clock.h"
#include "sim/room/world.h"
#include "sim/trace_capture.h"

namespace sim {

// Found by argument-dependent lookup from the gtest macros.
inline bool operator==(const sim::RegisterAccess& a, const sim::RegisterAccess& b)
{
    return a.store == b.store && a.phys == b.phys && a.value == b.value;
}

inline void PrintTo(const sim::RegisterAccess& a, std::ostream* os)
{
    *os << (a.store ? "store 0x" : "load 0x") << std::hex << a.phys << " = 0x" << a.value << std::dec;
}

}  // namespace sim

namespace rpio_test {

constexpr uint64_t GPIO_BLOCK = 0x200000;
constexpr uint64_t CM_BLOCK = 0x101000;
constexpr uint64_t PWM0_BLOCK = 0x20C000;
constexpr uint64_t PWM1_BLOCK = 0x20C800;

inline void reset_rpio_state()
{
    RPIO::_gpio_pins = 60;
    RPIO::_model_type = 0;
    RPIO::_xosc_freq = 0;
    RPIO::_plld_freq = 0;
    RPIO::_gpio_chip = 0;
    RPIO::_gpio_reg = nullptr;
    RPIO::_cm_reg = nullptr;
    RPIO::_pwm_reg[0] = nullptr;
    RPIO::_pwm_reg[1] = nullptr;
    RPIO::_kernel_way = false;
    RPIO::_wiring = nullptr;
}

inline std::vector<sim::RegisterAccess> accesses()
{
    std::vector<sim::RegisterAccess> log;
    for (size_t i = 0; i < sim::access_log_size(); ++i) log.push_back(sim::access_log_at(i));
    return log;
}

// Accesses whose physical address lies in [from, from + length).
inline std::vector<sim::RegisterAccess> accesses_in(uint64_t from, uint64_t length)
{
    std::vector<sim::RegisterAccess> log;
    for (const sim::RegisterAccess& access : accesses())
        if (access.phys >= from && access.phys < from + length) log.push_back(access);
    return log;
}

inline std::vector<sim::RegisterAccess> stores()
{
    std::vector<sim::RegisterAccess> log;
    for (const sim::RegisterAccess& access : accesses())
        if (access.store) log.push_back(access);
    return log;
}

inline sim::RegisterAccess load(uint64_t phys, uint32_t value)
{
    return {false, phys, value};
}
inline sim::RegisterAccess store(uint64_t phys, uint32_t value)
{
    return {true, phys, value};
}

// Accesses with their values ignored, for sequences whose loaded values do not matter.
struct Touch {
    bool store;
    uint64_t phys;
};

inline std::vector<Touch> touches(const std::vector<sim::RegisterAccess>& log)
{
    std::vector<Touch> out;
    for (const sim::RegisterAccess& access : log) out.push_back({access.store, access.phys});
    return out;
}

inline bool operator==(const Touch& a, const Touch& b)
{
    return a.store == b.store && a.phys == b.phys;
}

inline void PrintTo(const Touch& t, std::ostream* os)
{
    *os << (t.store ? "store 0x" : "load 0x") << std::hex << t.phys << std::dec;
}

// A board booted with begin(0, 0, 0) and an empty access log; start_trace()
// and trace() show what reached the board's files.
class BoardTest : public sim_test::TraceTest {
protected:
    void TearDown() override
    {
        TraceTest::TearDown();
        reset_rpio_state();
    }

    // Puts the simulated board back to reset and forgets the old mapping.
    void fresh(const sim::BoardInfo& board)
    {
        sim::reset_world(board);
        reset_rpio_state();
        sim::access_log_clear();
    }

    void fresh(const char* name) { fresh(*sim::find_board(name)); }

    void boot(const char* name)
    {
        fresh(name);
        ASSERT_GE(RPIO::begin(0, 0, 0), 0);
        sim::access_log_clear();
    }

    uint64_t base() const { return sim::world().board->peripheral_base; }
    uint64_t gpio(uint32_t offset) const { return base() + GPIO_BLOCK + offset; }
    uint64_t cm(uint32_t offset) const { return base() + CM_BLOCK + offset; }
    uint64_t pwm0(uint32_t offset) const { return base() + PWM0_BLOCK + offset; }
    uint64_t pwm1(uint32_t offset) const { return base() + PWM1_BLOCK + offset; }
};

}  // namespace rpio_test
