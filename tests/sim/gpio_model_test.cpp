// The GPIO block's registers on both controller layouts, the pull latching of
// the BCM2835 family, and the func, pull, set and light lines.
#include "sim/models/gpio_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t GPFSEL2 = 0x08;
constexpr uint32_t GPFSEL3 = 0x0C;
constexpr uint32_t GPFSEL5 = 0x14;
constexpr uint32_t GPSET0 = 0x1C;
constexpr uint32_t GPSET1 = 0x20;
constexpr uint32_t GPCLR0 = 0x28;
constexpr uint32_t GPCLR1 = 0x2C;
constexpr uint32_t GPLEV0 = 0x34;
constexpr uint32_t GPLEV1 = 0x38;
constexpr uint32_t GPPUD = 0x94;
constexpr uint32_t GPPUDCLK0 = 0x98;
constexpr uint32_t GPPUDCLK1 = 0x9C;
constexpr uint32_t PUP_PDN_REG0 = 0xE4;
constexpr uint32_t PUP_PDN_REG1 = 0xE8;
constexpr uint32_t PUP_PDN_REG2 = 0xEC;

constexpr uint32_t GPPUD_DOWN = 1;
constexpr uint32_t GPPUD_UP = 2;
constexpr uint32_t PUP_PDN_UP = 1;
constexpr uint32_t PUP_PDN_DOWN = 2;

class GpioModelTest : public sim_test::BoardTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { fresh(GetParam()); }
    sim::GpioModel& gpio() { return sim::world().gpio; }
    void write(uint32_t offset, uint32_t value) { gpio().write(offset, value, 0); }
    uint32_t read(uint32_t offset) { return gpio().read(offset, 0); }
    Lines lines() { return sim_test::without_times(new_lines()); }
};

TEST_P(GpioModelTest, ResetLeavesEveryPinAnInputWithoutPullLatchLow)
{
    for (uint32_t pin = 0; pin < 54; ++pin) {
        EXPECT_EQ(gpio().function(pin), 0u) << pin;
        EXPECT_EQ(gpio().pull(pin), sim::Pull::none) << pin;
        EXPECT_FALSE(gpio().latch(pin)) << pin;
        EXPECT_FALSE(gpio().touched(pin)) << pin;
    }
    EXPECT_EQ(read(GPFSEL2), 0u);
    EXPECT_EQ(read(GPLEV0) & ~(1u << 6), 0u);  // GPIO6: the idle receiver drives high
    EXPECT_TRUE(lines().empty());
}

TEST_P(GpioModelTest, Pin32UsesTheSecondBankAndGpfsel3Bits8To6)
{
    write(GPFSEL3, 1u << 6);
    EXPECT_EQ(gpio().function(32), 1u);
    EXPECT_EQ(read(GPFSEL3), 1u << 6);
    write(GPSET1, 1u << 0);
    EXPECT_TRUE(gpio().latch(32));
    EXPECT_EQ(read(GPLEV1), 1u << 0);
    write(GPCLR1, 1u << 0);
    EXPECT_FALSE(gpio().latch(32));
    EXPECT_EQ(read(GPLEV1), 0u);
    EXPECT_EQ(lines(), (Lines{"func 32 1", "set 32 1", "set 32 0"}));
}

TEST_P(GpioModelTest, SetAndClearAreWriteOnlyAndTouchOnlyTheirOneBits)
{
    write(GPSET0, (1u << 4) | (1u << 17));
    write(GPCLR0, 1u << 17);
    EXPECT_EQ(read(GPSET0), 0u);
    EXPECT_EQ(read(GPCLR0), 0u);
    EXPECT_EQ(read(GPSET1), 0u);
    EXPECT_EQ(read(GPCLR1), 0u);
    EXPECT_TRUE(gpio().latch(4));
    EXPECT_FALSE(gpio().latch(17));
    EXPECT_FALSE(gpio().latch(5));
    EXPECT_EQ(lines(), (Lines{"set 4 1", "set 17 1", "set 17 0"}));
}

TEST_P(GpioModelTest, FunctionLinesOnlyForChangedFieldsInPinOrder)
{
    write(GPFSEL2, (1u << 3) | (4u << 9) | (7u << 27));  // pins 21, 23, 29
    EXPECT_EQ(lines(), (Lines{"func 21 1", "func 23 4", "func 29 7"}));
    write(GPFSEL2, (1u << 3) | (4u << 9) | (7u << 27));
    EXPECT_TRUE(lines().empty());
    write(GPFSEL2, 1u << 3);
    EXPECT_EQ(lines(), (Lines{"func 23 0", "func 29 0"}));
}

TEST_P(GpioModelTest, LevelsShowOutputsDevicesAndPulls)
{
    gpio().set_motion(true);
    EXPECT_TRUE(read(GPLEV0) & (1u << 10));
    gpio().set_motion(false);
    EXPECT_FALSE(read(GPLEV0) & (1u << 10));

    write(GPFSEL2, 1u << 3);  // GPIO21 an output
    EXPECT_FALSE(read(GPLEV0) & (1u << 21));
    write(GPSET0, 1u << 21);
    EXPECT_TRUE(read(GPLEV0) & (1u << 21));

    // An input's latch does not show: the line floats low without a pull.
    write(GPSET0, 1u << 22);
    EXPECT_FALSE(read(GPLEV0) & (1u << 22));
}

TEST_P(GpioModelTest, LightLinesFollowGpio21DrivingHigh)
{
    write(GPFSEL2, 1u << 3);  // output, latch low: the start-up's set-up
    write(GPCLR0, 1u << 21);
    EXPECT_EQ(lines(), (Lines{"func 21 1", "set 21 0"}));
    write(GPSET0, 1u << 21);
    EXPECT_EQ(lines(), (Lines{"set 21 1", "light on"}));
    EXPECT_TRUE(gpio().light_on());
    write(GPSET0, 1u << 21);
    EXPECT_EQ(lines(), (Lines{"set 21 1"}));
    write(GPFSEL2, 0);  // an input again: it drives nothing
    EXPECT_EQ(lines(), (Lines{"func 21 0", "light off"}));
    write(GPFSEL2, 1u << 3);
    EXPECT_EQ(lines(), (Lines{"func 21 1", "light on"}));
    write(GPCLR0, 1u << 21);
    EXPECT_EQ(lines(), (Lines{"set 21 0", "light off"}));
}

TEST_P(GpioModelTest, LinesBeyondTheControllerDoNotExist)
{
    const bool bcm2711 = sim::world().board->gpio == sim::GpioChip::bcm2711;
    const uint32_t lines_count = bcm2711 ? 58 : 54;
    // GPFSEL5 holds pins 50 to 59; pin lines_count is the first that is not there.
    write(GPFSEL5, 01111111111);
    uint32_t expected = 0;
    for (uint32_t pin = 50; pin < lines_count; ++pin) expected |= 1u << (3 * (pin - 50));
    EXPECT_EQ(read(GPFSEL5), expected);
    write(GPFSEL5, 0);
    (void)lines();
    write(GPSET1, 0xFFFFFFFF);
    EXPECT_EQ(read(GPLEV1), 0u);  // all inputs without pull
    EXPECT_EQ(lines().size(), lines_count - 32);
    EXPECT_FALSE(gpio().touched(lines_count));
}

INSTANTIATE_TEST_SUITE_P(BothControllers, GpioModelTest, ::testing::Values("pi3b", "pi4b"));

class Bcm2835PullTest : public GpioModelTest {};

TEST_P(Bcm2835PullTest, APullIsLatchedByAOneInGppudclkWhileGppudHoldsTheCode)
{
    // The manual's sequence: code, clock, remove the code, remove the clock.
    write(GPPUD, GPPUD_UP);
    EXPECT_EQ(gpio().pull(32), sim::Pull::none);  // not yet clocked in
    write(GPPUDCLK1, 1u << 0);
    EXPECT_EQ(gpio().pull(32), sim::Pull::up);
    write(GPPUD, 0);
    write(GPPUDCLK1, 0);
    EXPECT_EQ(gpio().pull(32), sim::Pull::up);
    EXPECT_EQ(lines(), (Lines{"pull 32 up"}));
    EXPECT_EQ(read(GPLEV1), 1u << 0);  // an input with pull-up reads high

    write(GPPUD, GPPUD_DOWN);
    write(GPPUDCLK0, 1u << 10);
    EXPECT_EQ(gpio().pull(10), sim::Pull::down);
    EXPECT_EQ(gpio().pull(32), sim::Pull::up);  // another pin's clock bit
    write(GPPUD, 0);
    write(GPPUDCLK0, 1u << 10);  // clocking in "off" removes it
    EXPECT_EQ(gpio().pull(10), sim::Pull::none);
    EXPECT_EQ(lines(), (Lines{"pull 10 down", "pull 10 none"}));
}

TEST_P(Bcm2835PullTest, ClockBeforeCodeLatchesTheOldCode)
{
    write(GPPUDCLK0, 1u << 6);
    write(GPPUD, GPPUD_UP);
    write(GPPUDCLK0, 0);
    EXPECT_EQ(gpio().pull(6), sim::Pull::none);
    EXPECT_TRUE(lines().empty());
}

TEST_P(Bcm2835PullTest, TheBcm2711PullRegistersAreNotThere)
{
    write(PUP_PDN_REG0, 0x55555555);
    EXPECT_EQ(read(PUP_PDN_REG0), 0u);
    EXPECT_EQ(gpio().pull(0), sim::Pull::none);
}

INSTANTIATE_TEST_SUITE_P(Bcm2835Family, Bcm2835PullTest, ::testing::Values("pi1b", "pi3b", "zero2w"));

class Bcm2711PullTest : public GpioModelTest {};

TEST_P(Bcm2711PullTest, PullRegistersHoldTwoBitsPerPinUpIsOne)
{
    write(PUP_PDN_REG2, PUP_PDN_UP);  // pin 32: bits 1-0
    EXPECT_EQ(gpio().pull(32), sim::Pull::up);
    EXPECT_EQ(read(PUP_PDN_REG2), PUP_PDN_UP);
    write(PUP_PDN_REG2, PUP_PDN_DOWN);
    EXPECT_EQ(gpio().pull(32), sim::Pull::down);
    write(PUP_PDN_REG0, PUP_PDN_DOWN << 20);                         // pin 10
    write(PUP_PDN_REG0, (PUP_PDN_DOWN << 20) | (PUP_PDN_UP << 12));  // and pin 6
    EXPECT_EQ(read(PUP_PDN_REG0), (PUP_PDN_DOWN << 20) | (PUP_PDN_UP << 12));
    EXPECT_EQ(lines(), (Lines{"pull 32 up", "pull 32 down", "pull 10 down", "pull 6 up"}));
    write(PUP_PDN_REG1, 0);
    EXPECT_TRUE(lines().empty());
}

TEST_P(Bcm2711PullTest, GppudAndGppudclkAreNotThere)
{
    write(GPPUD, GPPUD_UP);
    write(GPPUDCLK1, 1u << 0);
    EXPECT_EQ(gpio().pull(32), sim::Pull::none);
    EXPECT_EQ(read(GPPUD), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bcm2711, Bcm2711PullTest, ::testing::Values("pi4b"));

}  // namespace
