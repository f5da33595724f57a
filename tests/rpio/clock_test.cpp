// RPIO::setupClock and RPIO::clockOutput: the stop, BUSY wait and restart
// sequence, and the choice of source and divisor.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rpio_fixture.h"

namespace {

using rpio_test::BoardTest;
using rpio_test::store;

constexpr uint32_t CM_GP0CTL = 0x70, CM_PWMCTL = 0xA0;
constexpr uint32_t CM_BUSY = 0x80, CM_ENAB = 0x10;

class ClockTest : public BoardTest {
protected:
    void SetUp() override { boot("pi3b"); }

    RPIO::cm_ctldiv_t* pair(uint32_t ctl_offset)
    {
        return reinterpret_cast<RPIO::cm_ctldiv_t*>(reinterpret_cast<uintptr_t>(RPIO::_cm_reg + ctl_offset / 4));
    }

    uint32_t ctl_of(uint32_t ctl_offset) { return sim::world().clocks.read(ctl_offset, sim::now_ns()); }

    std::vector<sim::RegisterAccess> cm_stores()
    {
        std::vector<sim::RegisterAccess> out;
        for (const sim::RegisterAccess& access : rpio_test::accesses_in(cm(0), 0x1000))
            if (access.store) out.push_back(access);
        return out;
    }
};

// Stop (ENAB cleared, every other bit as read), wait until BUSY reads 0, then
// divisor, source and MASH with ENAB clear, and the same word with ENAB.
TEST_F(ClockTest, SetupClockStopsWaitsForIdleAndRestarts)
{
    RPIO::setupClock(true, pair(CM_GP0CTL), 6, 1, 0x1F4000);
    const uint32_t running = ctl_of(CM_GP0CTL);
    ASSERT_NE(running & CM_BUSY, 0u);
    sim::access_log_clear();
    const int64_t start = sim::now_ns();

    RPIO::setupClock(true, pair(CM_GP0CTL), 1, 2, 0xAB780123);

    const std::vector<sim::RegisterAccess> log = rpio_test::accesses();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], rpio_test::load(cm(CM_GP0CTL), running));
    EXPECT_EQ(log[1], store(cm(CM_GP0CTL), (running & 0xA5FFFFEF) | 0x5A000000));
    // Then loads of CTL until BUSY reads 0, and the restart.
    size_t i = 2;
    while (i < log.size() && !log[i].store) {
        EXPECT_EQ(log[i].phys, cm(CM_GP0CTL));
        ++i;
    }
    ASSERT_GT(i, 2u);
    EXPECT_EQ(log[i - 1].value & CM_BUSY, 0u);
    EXPECT_EQ(std::vector<sim::RegisterAccess>(log.begin() + static_cast<long>(i), log.end()),
              (std::vector<sim::RegisterAccess>{store(cm(CM_GP0CTL + 4), 0x5A780123), store(cm(CM_GP0CTL), 0x5A000401),
                                                store(cm(CM_GP0CTL), 0x5A000411)}));
    EXPECT_GE(sim::now_ns() - start, 4000);
    EXPECT_FALSE(sim::faulted());
}

TEST_F(ClockTest, SetupClockWithoutEnableOnlyStopsTheClock)
{
    RPIO::setupClock(true, pair(CM_PWMCTL), 6, 1, 0xA000);
    ASSERT_GT(sim::world().clocks.pwm_clock_hz(), 0);
    const uint32_t running = ctl_of(CM_PWMCTL);
    sim::access_log_clear();
    const int64_t start = sim::now_ns();

    RPIO::setupClock(false, pair(CM_PWMCTL), 1, 3, 0x5000);

    EXPECT_EQ(cm_stores(),
              (std::vector<sim::RegisterAccess>{store(cm(CM_PWMCTL), (running & 0xA5FFFFEF) | 0x5A000000)}));
    EXPECT_EQ(rpio_test::accesses().back().value & CM_BUSY, 0u);
    EXPECT_GE(sim::now_ns() - start, 2000);
    EXPECT_EQ(sim::world().clocks.pwm_clock_hz(), 0);
    EXPECT_EQ(ctl_of(CM_PWMCTL) & (CM_BUSY | CM_ENAB), 0u);
    EXPECT_FALSE(sim::faulted());
}

struct OutputCase {
    uint32_t pin;
    uint64_t freq;
    uint32_t mash;
    bool attach;
    uint32_t gp;   // GPn
    uint32_t div;  // DIV word written
    uint32_t ctl;  // starting CTL word written
    uint32_t function;
    int32_t result;
};

// PLLD 500 MHz, oscillator 19.2 MHz.
TEST_F(ClockTest, ClockOutputChoosesSourceAndDivisor)
{
    const OutputCase cases[] = {
        {4, 1000000, 1, true, 0, 0x5A1F4000, 0x5A000216, 4, 4},
        {20, 10000, 1, true, 0, 0x5A780000, 0x5A000211, 2, 2},
        {20, 1000, 1, true, 0, 0x5AFFF000, 0x5A000211, 2, 2},
        {20, 600000000, 1, true, 0, 0x5A002000, 0x5A000216, 2, 2},
        {6, 600000000, 9, true, 2, 0x5A005000, 0x5A000616, 4, 4},
        {43, 1000, 9, false, 2, 0x5AFFC000, 0x5A000611, 0, 4},
        {5, 1000000, 0, true, 1, 0x5A1F4000, 0x5A000016, 4, 4},
        {21, 1000000, 2, true, 1, 0x5A1F4000, 0x5A000416, 2, 2},
        {32, 3000000, 3, true, 0, 0x5A0A6AAA, 0x5A000616, 4, 4},
        {34, 500000000, 0, true, 0, 0x5A001000, 0x5A000016, 4, 4},
        {42, 1000000000, 0, true, 1, 0x5A001000, 0x5A000016, 4, 4},
        {44, 4700, 1, true, 1, 0x5AFF51B3, 0x5A000211, 4, 4},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pin " << c.pin << " freq " << c.freq);
        boot("pi3b");
        RPIO::pinFunction(c.pin, FUNC_OUTPUT);
        sim::access_log_clear();

        EXPECT_EQ(RPIO::clockOutput(c.pin, c.freq, c.mash, c.attach), c.result);

        const uint32_t ctl = CM_GP0CTL + 8 * c.gp;
        EXPECT_EQ(cm_stores(),
                  (std::vector<sim::RegisterAccess>{store(cm(ctl), 0x5A000000), store(cm(ctl + 4), c.div),
                                                    store(cm(ctl), c.ctl & ~CM_ENAB), store(cm(ctl), c.ctl)}));
        EXPECT_EQ(sim::world().gpio.function(c.pin), c.function);
        EXPECT_FALSE(sim::faulted());
    }
}

TEST_F(ClockTest, ClockOutputAtZeroStopsTheGeneratorAndDetachesThePin)
{
    ASSERT_EQ(RPIO::clockOutput(4, 1000000, 1, true), FUNC_ALT0);
    ASSERT_NE(ctl_of(CM_GP0CTL) & CM_ENAB, 0u);
    sim::access_log_clear();

    EXPECT_EQ(RPIO::clockOutput(4, 0, 1, true), FUNC_ALT0);

    EXPECT_EQ(sim::world().gpio.function(4), 0u);
    const std::vector<sim::RegisterAccess> log = cm_stores();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].phys, cm(CM_GP0CTL));
    EXPECT_EQ(ctl_of(CM_GP0CTL) & (CM_BUSY | CM_ENAB), 0u);
    EXPECT_FALSE(sim::faulted());
}

TEST_F(ClockTest, PinsWithoutAClockReturn8AndTouchNothing)
{
    for (const uint32_t pin : {7u, 0u, 12u, 33u, 45u}) {
        SCOPED_TRACE(pin);
        sim::access_log_clear();
        const int64_t start = sim::now_ns();
        EXPECT_EQ(RPIO::clockOutput(pin, 1000000, 1, true), 8);
        EXPECT_EQ(sim::access_log_size(), 0u);
        EXPECT_EQ(sim::now_ns(), start);
    }
}

}  // namespace
