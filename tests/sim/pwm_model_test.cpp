// The PWM model: registers, the trace line of a CTL store, and when a channel
// produces a carrier.
#include "sim/models/pwm_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/models/clock_manager_model.h"
#include "trace_capture.h"

namespace {

constexpr uint32_t CTL = 0x00;
constexpr uint32_t RNG1 = 0x10;
constexpr uint32_t DAT1 = 0x14;
constexpr uint32_t RNG2 = 0x20;
constexpr uint32_t DAT2 = 0x24;
constexpr uint32_t PWEN1 = 0x01;
constexpr uint32_t MODE1 = 0x02;
constexpr uint32_t RPTL1 = 0x04;
constexpr uint32_t POLA1 = 0x10;
constexpr uint32_t USEF1 = 0x20;
constexpr uint32_t CLRF1 = 0x40;
constexpr uint32_t MSEN1 = 0x80;
constexpr uint32_t PWEN2 = PWEN1 << 8;
constexpr uint32_t POLA2 = POLA1 << 8;
constexpr uint32_t MSEN2 = MSEN1 << 8;

constexpr int64_t t0 = 1000000000;
constexpr double pwm_clock_hz = 50000000.0;

using Lines = std::vector<std::string>;

class PwmModelTest : public sim_test::TraceTest {
protected:
    void SetUp() override
    {
        clocks_.reset(19200000, 500000000, 0x13333);
        // PWM clock 50 MHz: PLLD / 10.
        clocks_.write(0xA4, 0x5A00A000, t0);
        clocks_.write(0xA0, 0x5A000216, t0);
        pwm_.reset(0, &clocks_);
        start_trace();  // after the clock's own line
    }

    // The IR carrier: 38 kHz, a third high.
    void carrier_on_channel_2()
    {
        pwm_.write(DAT2, 438);
        pwm_.write(RNG2, 1315);
        pwm_.write(CTL, MSEN2 | PWEN2);
    }

    sim::ClockManagerModel clocks_;
    sim::PwmModel pwm_;
};

TEST_F(PwmModelTest, RegistersReadBackAndOthersReadZero)
{
    const uint32_t values[][2] = {{RNG1, 50000}, {DAT1, 25000}, {RNG2, 1315}, {DAT2, 438}};
    for (const auto& v : values) {
        pwm_.write(v[0], v[1]);
    }
    for (const auto& v : values) {
        EXPECT_EQ(pwm_.read(v[0]), v[1]) << v[0];
    }
    for (uint32_t offset : {0x04u, 0x08u, 0x18u, 0x28u, 0x2Cu}) {
        pwm_.write(offset, 0xFFFFFFFF);
        EXPECT_EQ(pwm_.read(offset), 0u) << offset;
    }
    // CLRF only clears the FIFO: it reads 0; bits above channel 2 are reserved.
    pwm_.write(CTL, 0xFFFFFFFF);
    EXPECT_EQ(pwm_.read(CTL), 0xFFFFu & ~(CLRF1 | CLRF1 << 8));
}

TEST_F(PwmModelTest, CtlStoreTracesEachChangedChannel)
{
    struct Step {
        uint32_t ctl;
        Lines lines;
    };
    pwm_.write(RNG1, 50000);
    pwm_.write(DAT1, 25000);
    pwm_.write(RNG2, 1315);
    pwm_.write(DAT2, 438);
    const Step steps[] = {
        {MSEN2 | PWEN2, {"pwm 0 2 en=1 ms=1 pol=0 rng=1315 dat=438"}},
        {MSEN2 | PWEN2, {}},                  // nothing changed
        {MSEN2 | PWEN2 | RPTL1 | CLRF1, {}},  // not a traced bit
        {MSEN2 | PWEN2 | POLA1, {"pwm 0 1 en=0 ms=0 pol=1 rng=50000 dat=25000"}},
        {MSEN1 | PWEN1 | POLA2,
         {"pwm 0 1 en=1 ms=1 pol=0 rng=50000 dat=25000", "pwm 0 2 en=0 ms=0 pol=1 rng=1315 dat=438"}},
        {0, {"pwm 0 1 en=0 ms=0 pol=0 rng=50000 dat=25000", "pwm 0 2 en=0 ms=0 pol=0 rng=1315 dat=438"}},
    };
    for (const Step& step : steps) {
        pwm_.write(CTL, step.ctl);
        EXPECT_EQ(sim_test::without_times(new_lines()), step.lines) << step.ctl;
    }
}

TEST_F(PwmModelTest, SecondBlockNamesItself)
{
    pwm_.reset(1, &clocks_);
    pwm_.write(CTL, PWEN1);
    EXPECT_EQ(trace(), Lines{"pwm 1 1 en=1 ms=0 pol=0 rng=0 dat=0"});
}

TEST_F(PwmModelTest, CarrierIsClockOverRangeInMarkSpaceMode)
{
    carrier_on_channel_2();
    EXPECT_DOUBLE_EQ(pwm_.carrier_hz(2), pwm_clock_hz / 1315);
    EXPECT_EQ(pwm_.carrier_hz(1), 0.0);
    EXPECT_EQ(pwm_.carrier_hz(0), 0.0);
    EXPECT_EQ(pwm_.carrier_hz(3), 0.0);

    pwm_.write(RNG1, 50000);
    pwm_.write(DAT1, 25000);
    pwm_.write(CTL, pwm_.read(CTL) | MSEN1 | PWEN1);
    EXPECT_DOUBLE_EQ(pwm_.carrier_hz(1), 1000.0);
}

TEST_F(PwmModelTest, NoCarrierUnlessEnabledMarkSpaceWithDataInsideRange)
{
    struct Case {
        const char* name;
        uint32_t ctl;
        uint32_t rng;
        uint32_t dat;
    };
    const Case cases[] = {
        {"disabled", MSEN1, 1315, 438},
        {"balanced mode", PWEN1, 1315, 438},
        {"serialiser", PWEN1 | MSEN1 | MODE1, 1315, 438},
        {"data from the FIFO", PWEN1 | MSEN1 | USEF1, 1315, 438},
        {"always low", PWEN1 | MSEN1, 1315, 0},
        {"always high", PWEN1 | MSEN1, 1315, 1315},
        {"data beyond range", PWEN1 | MSEN1, 1315, 2000},
        {"no range", PWEN1 | MSEN1, 0, 0},
        {"other channel's bits", PWEN2 | MSEN2, 1315, 438},
    };
    for (const Case& c : cases) {
        pwm_.reset(0, &clocks_);
        pwm_.write(RNG1, c.rng);
        pwm_.write(DAT1, c.dat);
        pwm_.write(CTL, c.ctl);
        EXPECT_EQ(pwm_.carrier_hz(1), 0.0) << c.name;
    }
}

TEST_F(PwmModelTest, CarrierFollowsThePwmClock)
{
    carrier_on_channel_2();
    clocks_.write(0xA0, 0x5A000206, t0 + 1000);  // stop the PWM clock
    EXPECT_EQ(pwm_.carrier_hz(2), 0.0);

    sim::PwmModel unclocked;
    unclocked.reset(0, nullptr);
    unclocked.write(DAT2, 438);
    unclocked.write(RNG2, 1315);
    unclocked.write(CTL, MSEN2 | PWEN2);
    EXPECT_EQ(unclocked.carrier_hz(2), 0.0);
}

}  // namespace
