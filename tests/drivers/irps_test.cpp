#include "drivers/irps.h"

#include <gtest/gtest.h>

#include "fresh_board.h"
#include "rpio/rpio.h"
#include "sim/room/sim_clock.h"
#include "sim/room/world.h"

namespace {

constexpr uint32_t rx_pin = 6;
constexpr uint32_t led_pin = 13;
constexpr RPIO::PinSetting receiver = {rx_pin, INPUT, PULL_UP, LOW};
constexpr RPIO::PwmCarrier led = {led_pin, 38000, 1, 3};

class IrpsTest : public testing::Test {
protected:
    void SetUp() override
    {
        fresh_board();
        ASSERT_NE(RPIO::begin(0, 0, 0), -1);
        ps.begin();
    }

    IRPS ps{receiver, led};
};

TEST_F(IrpsTest, BeginRunsTheCarrierWithoutConnectingIt)
{
    EXPECT_EQ(sim::world().gpio.function(rx_pin), static_cast<uint32_t>(FUNC_INPUT));
    EXPECT_EQ(sim::world().gpio.pull(rx_pin), sim::Pull::up);
    EXPECT_EQ(sim::world().gpio.function(led_pin), static_cast<uint32_t>(FUNC_INPUT));
    EXPECT_FALSE(sim::world().gpio.latch(led_pin));
    EXPECT_FALSE(sim::led_lit());
}

struct EchoCase {
    const char* name;
    bool near;
    sim::RxMode rx;
    uint8_t code;
    bool detected;
};

void PrintTo(const EchoCase& c, std::ostream* os)
{
    *os << c.name;
}

class IrpsEchoTest : public IrpsTest, public testing::WithParamInterface<EchoCase> {};

TEST_P(IrpsEchoTest, BurstOfEightSlotsIn12ms)
{
    const EchoCase& c = GetParam();
    sim::world().ir.set_near(c.near);
    sim::world().ir.set_rx(c.rx);

    const int64_t before = sim::now_ns();
    EXPECT_EQ(ps.detect(c.code), c.detected);
    EXPECT_EQ(sim::now_ns() - before, 12000000);
    // The LED rests dark, as a low output, between bursts.
    EXPECT_EQ(sim::world().gpio.function(led_pin), static_cast<uint32_t>(FUNC_OUTPUT));
    EXPECT_FALSE(sim::world().gpio.latch(led_pin));
}

INSTANTIATE_TEST_SUITE_P(Echoes, IrpsEchoTest,
                         testing::Values(EchoCase{"near", true, sim::RxMode::ok, 0xA5, true},
                                         EchoCase{"nothing_near", false, sim::RxMode::ok, 0xA5, false},
                                         EchoCase{"receiver_stuck_low", true, sim::RxMode::stuck_low, 0xA5, false},
                                         EchoCase{"receiver_stuck_high", true, sim::RxMode::stuck_high, 0xA5, false},
                                         // Nothing received reads as 0x00.
                                         EchoCase{"silence_matches_zero", false, sim::RxMode::ok, 0x00, true},
                                         EchoCase{"stuck_low_reads_ff", false, sim::RxMode::stuck_low, 0xFF, true},
                                         // The echo of 0x01 assembles to 0x80.
                                         EchoCase{"reversed_echo", true, sim::RxMode::ok, 0x01, false},
                                         EchoCase{"symmetric_code", true, sim::RxMode::ok, 0x81, true}),
                         [](const testing::TestParamInfo<EchoCase>& case_info) { return case_info.param.name; });

TEST_F(IrpsTest, LedPinWithoutPwmNeverLights)
{
    IRPS no_pwm{receiver, {21, 38000, 1, 3}};
    no_pwm.begin();
    sim::world().ir.set_near(true);
    EXPECT_FALSE(no_pwm.detect(0xA5));
    EXPECT_EQ(sim::world().gpio.function(21), static_cast<uint32_t>(FUNC_OUTPUT));
    EXPECT_FALSE(sim::world().gpio.latch(21));
}

// The receiver's line is set up as its wiring says, whatever that is.
TEST_F(IrpsTest, SetsTheReceiverUpAsWired)
{
    IRPS pulled_down{{5, INPUT, PULL_DOWN, LOW}, led};
    pulled_down.begin();
    EXPECT_EQ(sim::world().gpio.function(5), static_cast<uint32_t>(FUNC_INPUT));
    EXPECT_EQ(sim::world().gpio.pull(5), sim::Pull::down);
}

}  // namespace
