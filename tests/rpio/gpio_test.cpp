// Pin operations on both GPIO controller layouts: which registers each one
// touches, with which values, and what the pins then do.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rpio_fixture.h"

namespace {

using rpio_test::BoardTest;
using rpio_test::load;
using rpio_test::store;

constexpr uint32_t GPFSEL0 = 0x00;
constexpr uint32_t GPSET0 = 0x1C, GPSET1 = 0x20;
constexpr uint32_t GPCLR0 = 0x28, GPCLR1 = 0x2C;
constexpr uint32_t GPLEV0 = 0x34, GPLEV1 = 0x38;
constexpr uint32_t GPPUD = 0x94, GPPUDCLK0 = 0x98, GPPUDCLK1 = 0x9C;
constexpr uint32_t PUP_PDN0 = 0xE4;

// Runs every test on a BCM2835-family board and on a BCM2711 board.
class PinTest : public BoardTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { boot(GetParam()); }
    sim::GpioModel& model() { return sim::world().gpio; }
};

INSTANTIATE_TEST_SUITE_P(Boards, PinTest, ::testing::Values("pi3b", "pi4b"));

struct FselCase {
    uint32_t pin;
    uint32_t reg;    // byte offset of the GPFSEL register
    uint32_t shift;  // first bit of the pin's field
};

TEST_P(PinTest, FunctionSelectRewritesOnlyThePinsField)
{
    const FselCase cases[] = {{0, 0x00, 0}, {9, 0x00, 27}, {10, 0x04, 0}, {32, 0x0C, 6}, {53, 0x14, 9}};
    for (const FselCase& c : cases) {
        SCOPED_TRACE(c.pin);
        const uint32_t neighbour = c.pin % 10 == 0 ? c.pin + 1 : c.pin - 1;
        RPIO::pinFunction(neighbour, FUNC_ALT3);
        const uint32_t before = sim::world().gpio.read(c.reg, sim::now_ns());
        sim::access_log_clear();

        RPIO::pinFunction(c.pin, FUNC_ALT2);

        const uint32_t after = (before & ~(7u << c.shift)) | (6u << c.shift);
        EXPECT_EQ(rpio_test::accesses(),
                  (std::vector<sim::RegisterAccess>{load(gpio(c.reg), before), store(gpio(c.reg), after)}));
        EXPECT_EQ(model().function(c.pin), 6u);
        EXPECT_EQ(model().function(neighbour), 7u);
        EXPECT_EQ(RPIO::pinFunction(c.pin), FUNC_ALT2);
    }
}

TEST_P(PinTest, NoFunctionCodeOrOutOfRangePinTouchesNoRegister)
{
    const uint32_t beyond = RPIO::_gpio_pins;
    RPIO::pinFunction(5, static_cast<PinFunc>(8));
    RPIO::pinFunction(5, static_cast<PinFunc>(0xFFFFFFFF));
    for (const uint32_t pin : {beyond, beyond + 1, 0xFFFFFFFFu}) {
        RPIO::pinFunction(pin, FUNC_OUTPUT);
        EXPECT_EQ(RPIO::pinFunction(pin), FUNC_INPUT);
        RPIO::pinPullUpDown(pin, PULL_UP);
        RPIO::digitalWrite(pin, HIGH);
        EXPECT_EQ(RPIO::digitalRead(pin), 0);
        EXPECT_EQ(RPIO::pinMode(pin, OUTPUT, PULL_UP), FUNC_OUTPUT);
        EXPECT_EQ(RPIO::pinMode(pin, INPUT, PULL_UP), FUNC_INPUT);
    }
    EXPECT_EQ(sim::access_log_size(), 0u);
    EXPECT_EQ(model().function(5), 0u);
}

struct LevelCase {
    uint32_t pin;
    PinStatus status;
    uint32_t reg;
    uint32_t bit;
};

// GPSET and GPCLR are write only: one store of the pin's bit, never a read,
// so the other pins keep their levels.
TEST_P(PinTest, LevelWriteIsOneStoreOfThePinsBit)
{
    const LevelCase cases[] = {
        {5, HIGH, GPSET0, 1u << 5},  {5, LOW, GPCLR0, 1u << 5},  {31, HIGH, GPSET0, 1u << 31},
        {32, HIGH, GPSET1, 1u << 0}, {32, LOW, GPCLR1, 1u << 0}, {53, static_cast<PinStatus>(5), GPSET1, 1u << 21},
    };
    for (const uint32_t other : {4u, 33u}) {
        RPIO::pinMode(other, OUTPUT, PULL_NONE);
        RPIO::digitalWrite(other, HIGH);
    }
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.pin);
        RPIO::pinMode(c.pin, OUTPUT, PULL_NONE);
        sim::access_log_clear();

        RPIO::digitalWrite(c.pin, c.status);

        EXPECT_EQ(rpio_test::accesses(), (std::vector<sim::RegisterAccess>{store(gpio(c.reg), c.bit)}));
        EXPECT_EQ(model().latch(c.pin), c.status != LOW);
        EXPECT_TRUE(model().latch(4));
        EXPECT_TRUE(model().latch(33));
    }
}

struct ReadCase {
    uint32_t pin;
    PinMode mode;
    PinPull pull;
    PinStatus drive;
    uint32_t reg;
    int32_t level;
};

TEST_P(PinTest, LevelReadIsThePinsBitOfGplev)
{
    const ReadCase cases[] = {
        {32, INPUT, PULL_UP, LOW, GPLEV1, 1},     {32, INPUT, PULL_DOWN, LOW, GPLEV1, 0},
        {22, OUTPUT, PULL_NONE, HIGH, GPLEV0, 1}, {22, OUTPUT, PULL_NONE, LOW, GPLEV0, 0},
        {45, OUTPUT, PULL_NONE, HIGH, GPLEV1, 1},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.pin);
        RPIO::pinMode(c.pin, c.mode, c.pull);
        RPIO::digitalWrite(c.pin, c.drive);
        sim::access_log_clear();

        EXPECT_EQ(RPIO::digitalRead(c.pin), c.level);

        const std::vector<sim::RegisterAccess> log = rpio_test::accesses();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_FALSE(log[0].store);
        EXPECT_EQ(log[0].phys, gpio(c.reg));
    }
}

TEST_P(PinTest, ModeSelectsTheFunctionBeforeThePull)
{
    RPIO::pinPullUpDown(17, PULL_UP);
    sim::access_log_clear();
    EXPECT_EQ(RPIO::pinMode(17, OUTPUT, PULL_UP), FUNC_OUTPUT);
    EXPECT_EQ(model().function(17), 1u);
    EXPECT_EQ(model().pull(17), sim::Pull::none);
    const std::vector<sim::RegisterAccess> log = rpio_test::stores();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().phys, gpio(GPFSEL0 + 4));

    EXPECT_EQ(RPIO::pinMode(17, INPUT, PULL_DOWN), FUNC_INPUT);
    EXPECT_EQ(model().function(17), 0u);
    EXPECT_EQ(model().pull(17), sim::Pull::down);
}

struct PullCase {
    uint32_t pin;
    PinPull pull;
    uint32_t code;  // as the controller encodes it
    sim::Pull result;
};

class Bcm2835PullTest : public BoardTest {
protected:
    void SetUp() override { boot("pi3b"); }
};

// GPPUD's code reaches only the pins whose GPPUDCLK bit is clocked while it is
// held; each step needs its settle time.
TEST_F(Bcm2835PullTest, SequenceClocksTheCodeIntoOnePin)
{
    const PullCase cases[] = {
        {32, PULL_UP, 2, sim::Pull::up},
        {10, PULL_DOWN, 1, sim::Pull::down},
        {10, PULL_NONE, 0, sim::Pull::none},
        {53, PULL_UP, 2, sim::Pull::up},
        {53, static_cast<PinPull>(7), 0, sim::Pull::none},
    };
    RPIO::pinPullUpDown(11, PULL_UP);
    for (const PullCase& c : cases) {
        SCOPED_TRACE(c.pin);
        const uint32_t clk = c.pin < 32 ? GPPUDCLK0 : GPPUDCLK1;
        const uint32_t bit = 1u << (c.pin % 32);
        sim::access_log_clear();
        const int64_t start = sim::now_ns();

        RPIO::pinPullUpDown(c.pin, c.pull);

        EXPECT_GE(sim::now_ns() - start, 6000);
        EXPECT_EQ(rpio_test::accesses(),
                  (std::vector<sim::RegisterAccess>{store(gpio(GPPUD), c.code), store(gpio(clk), bit),
                                                    store(gpio(GPPUD), 0), store(gpio(clk), 0)}));
        EXPECT_EQ(sim::world().gpio.pull(c.pin), c.result);
        EXPECT_EQ(sim::world().gpio.pull(11), sim::Pull::up);
    }
}

class Bcm2711PullTest : public BoardTest {
protected:
    void SetUp() override { boot("pi4b"); }
};

struct FieldPullCase {
    PullCase pull;
    uint32_t reg;
    uint32_t shift;
};

TEST_F(Bcm2711PullTest, PullIsAReadModifyWriteOfThePinsFieldWithoutWaiting)
{
    const FieldPullCase cases[] = {
        {{32, PULL_UP, 1, sim::Pull::up}, PUP_PDN0 + 8, 0},
        {{15, PULL_DOWN, 2, sim::Pull::down}, PUP_PDN0, 30},
        {{16, PULL_UP, 1, sim::Pull::up}, PUP_PDN0 + 4, 0},
        {{57, PULL_DOWN, 2, sim::Pull::down}, PUP_PDN0 + 12, 18},
        {{15, static_cast<PinPull>(7), 0, sim::Pull::none}, PUP_PDN0, 30},
    };
    for (const uint32_t neighbour : {14u, 17u, 33u, 56u}) RPIO::pinPullUpDown(neighbour, PULL_UP);
    for (const FieldPullCase& c : cases) {
        SCOPED_TRACE(c.pull.pin);
        const uint32_t before = sim::world().gpio.read(c.reg, sim::now_ns());
        sim::access_log_clear();
        const int64_t start = sim::now_ns();

        RPIO::pinPullUpDown(c.pull.pin, c.pull.pull);

        const uint32_t after = (before & ~(3u << c.shift)) | (c.pull.code << c.shift);
        EXPECT_EQ(sim::now_ns(), start);
        EXPECT_EQ(rpio_test::accesses(),
                  (std::vector<sim::RegisterAccess>{load(gpio(c.reg), before), store(gpio(c.reg), after)}));
        EXPECT_EQ(sim::world().gpio.pull(c.pull.pin), c.pull.result);
    }
    for (const uint32_t neighbour : {14u, 17u, 33u, 56u}) EXPECT_EQ(sim::world().gpio.pull(neighbour), sim::Pull::up);
}

}  // namespace
