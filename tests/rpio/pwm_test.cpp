// RPIO::analogWrite: the pin's function, the PWM clock and the channel's
// registers, in that order.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rpio_fixture.h"

namespace {

using rpio_test::BoardTest;
using rpio_test::store;
using rpio_test::stores;

constexpr uint32_t CM_PWMCTL = 0xA0, CM_PWMDIV = 0xA4;
constexpr uint32_t PWM_CTL = 0x00, PWM_RNG1 = 0x10, PWM_DAT1 = 0x14, PWM_RNG2 = 0x20, PWM_DAT2 = 0x24;

std::vector<sim::RegisterAccess> stores_in(uint64_t from, uint64_t length)
{
    std::vector<sim::RegisterAccess> out;
    for (const sim::RegisterAccess& access : rpio_test::accesses_in(from, length))
        if (access.store) out.push_back(access);
    return out;
}

class PwmTest : public BoardTest {
protected:
    uint32_t gpfsel_of(uint32_t pin) { return sim::world().gpio.read(4 * (pin / 10), sim::now_ns()); }
};

// The carrier of the proximity sensor, set up before its pin is attached.
TEST_F(PwmTest, CarrierExampleSetsUpClockAndChannelTwo)
{
    boot("pi3b");
    RPIO::pinFunction(13, FUNC_ALT0);
    const uint32_t gpfsel1 = gpfsel_of(13) & ~(7u << 9);
    sim::access_log_clear();
    const int64_t start = sim::now_ns();

    EXPECT_EQ(RPIO::analogWrite(13, 38000, 1, 3, false, false), FUNC_ALT0);

    EXPECT_EQ(rpio_test::stores(), (std::vector<sim::RegisterAccess>{
                                       store(gpio(0x04), gpfsel1),
                                       store(cm(CM_PWMCTL), 0x5A000000),
                                       store(cm(CM_PWMDIV), 0x5A00A000),
                                       store(cm(CM_PWMCTL), 0x5A000206),
                                       store(cm(CM_PWMCTL), 0x5A000216),
                                       store(pwm0(PWM_DAT2), 438),
                                       store(pwm0(PWM_RNG2), 1315),
                                       store(pwm0(PWM_CTL), 0x8100),
                                   }));
    EXPECT_GE(sim::now_ns() - start, 2000 + 2000 + 2000 + 10000);
    EXPECT_EQ(sim::world().gpio.function(13), 0u);
    EXPECT_DOUBLE_EQ(sim::world().clocks.pwm_clock_hz(), 50e6);
    EXPECT_FALSE(sim::faulted());

    // A second identical call leaves the running clock alone.
    sim::access_log_clear();
    EXPECT_EQ(RPIO::analogWrite(13, 38000, 1, 3, false, false), FUNC_ALT0);
    EXPECT_TRUE(stores_in(cm(0), 0x1000).empty());
    EXPECT_EQ(stores_in(pwm0(0), 0x28),
              (std::vector<sim::RegisterAccess>{store(pwm0(PWM_DAT2), 438), store(pwm0(PWM_RNG2), 1315),
                                                store(pwm0(PWM_CTL), 0x8100)}));
}

TEST_F(PwmTest, ThePwmClockDivisorFollowsPlld)
{
    boot("pi4b");
    EXPECT_EQ(RPIO::analogWrite(13, 38000, 1, 3, false, true), FUNC_ALT0);
    EXPECT_EQ(stores_in(cm(0), 0x1000),
              (std::vector<sim::RegisterAccess>{store(cm(CM_PWMCTL), 0x5A000000), store(cm(CM_PWMDIV), 0x5A00F000),
                                                store(cm(CM_PWMCTL), 0x5A000206), store(cm(CM_PWMCTL), 0x5A000216)}));
    EXPECT_DOUBLE_EQ(sim::world().clocks.pwm_clock_hz(), 50e6);
    EXPECT_TRUE(sim::led_lit());
}

// A clock from another source or with another divisor is reprogrammed.
TEST_F(PwmTest, APwmClockNotAt50MHzFromPlldIsReprogrammed)
{
    boot("pi3b");
    RPIO::cm_ctldiv_t* const pwm_clock =
        reinterpret_cast<RPIO::cm_ctldiv_t*>(reinterpret_cast<uintptr_t>(RPIO::_cm_reg + CM_PWMCTL / 4));
    const uint32_t settings[][2] = {{1, 0xA000}, {6, 0xB000}};
    for (const auto& setting : settings) {
        RPIO::setupClock(true, pwm_clock, setting[0], 1, setting[1]);
        sim::access_log_clear();
        RPIO::analogWrite(12, 1000, 1, 2, false, true);
        EXPECT_EQ(stores_in(cm(CM_PWMDIV), 4), (std::vector<sim::RegisterAccess>{store(cm(CM_PWMDIV), 0x5A00A000)}));
    }
    // Only source, enable bit and divisor are compared, not the MASH level.
    RPIO::setupClock(true, pwm_clock, 6, 3, 0xA000);
    sim::access_log_clear();
    RPIO::analogWrite(12, 1000, 1, 2, false, true);
    EXPECT_TRUE(stores_in(cm(0), 0x1000).empty());
    EXPECT_FALSE(sim::faulted());
}

struct ChannelCase {
    const char* board;
    uint32_t pin;
    uint64_t freq, value, range;
    bool invert, attach;
    bool pwm1;
    int channel;
    uint32_t dat, rng;
    uint32_t ctl_bits;  // the channel's byte of CTL
    uint32_t function;  // of the pin afterwards
    int32_t result;
};

TEST_F(PwmTest, ChannelRegistersForEachPinAndSetting)
{
    const uint64_t big = uint64_t(1) << 63;
    const ChannelCase cases[] = {
        {"pi3b", 12, 1000, 500, 0, false, true, false, 1, 25000, 50000, 0x81, 4, 4},
        {"pi3b", 18, 1000, 2000, 1000, true, true, false, 1, 50000, 50000, 0x91, 2, 2},
        {"pi3b", 19, 60000000, 1, 2, false, true, false, 2, 0, 0, 0x81, 2, 2},
        {"pi3b", 45, 0, 500, 1000, false, true, false, 2, 0, 0, 0x80, 0, 4},
        {"pi3b", 12, 1000, big / 2, big, false, true, false, 1, 25000, 50000, 0x81, 4, 4},
        {"pi3b", 13, 1000, UINT64_MAX, UINT64_MAX, true, true, false, 2, 50000, 50000, 0x91, 4, 4},
        {"pi3b", 13, 1000, 1, UINT64_MAX, false, true, false, 2, 0, 50000, 0x81, 4, 4},
        {"pi3b", 40, 1000, 250, 1000, false, true, false, 1, 12500, 50000, 0x81, 4, 4},
        {"pi3b", 41, 1000, 250, 1000, false, true, false, 2, 12500, 50000, 0x81, 4, 4},
        {"pi4b", 40, 1000, 250, 1000, false, true, true, 1, 12500, 50000, 0x81, 4, 4},
        {"pi4b", 41, 3000, 1, 3, false, false, true, 2, 5555, 16666, 0x81, 0, 4},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.board << " pin " << c.pin << " freq " << c.freq);
        boot(c.board);
        RPIO::pinFunction(c.pin, FUNC_OUTPUT);
        RPIO::analogWrite(c.pin ^ 1, 1000, 1, 2, false, false);  // the block's other channel runs
        const uint64_t block = c.pwm1 ? pwm1(0) : pwm0(0);
        const uint32_t shift = c.channel == 1 ? 0 : 8;
        const uint32_t ctl_before = sim::world().pwm[c.pwm1 ? 1 : 0].read(PWM_CTL);
        sim::access_log_clear();
        const int64_t start = sim::now_ns();

        EXPECT_EQ(RPIO::analogWrite(c.pin, c.freq, c.value, c.range, c.invert, c.attach), c.result);

        const uint32_t dat = c.channel == 1 ? PWM_DAT1 : PWM_DAT2;
        const uint32_t rng = c.channel == 1 ? PWM_RNG1 : PWM_RNG2;
        const uint32_t ctl = (ctl_before & ~(0xFFu << shift)) | (c.ctl_bits << shift);
        EXPECT_EQ(stores_in(block, 0x28), (std::vector<sim::RegisterAccess>{
                                              store(block + dat, c.dat),
                                              store(block + rng, c.rng),
                                              store(block + PWM_CTL, ctl),
                                          }));
        EXPECT_GE(sim::now_ns() - start, c.channel == 1 ? 4000 : 12000);
        EXPECT_EQ(sim::world().gpio.function(c.pin), c.function);
        EXPECT_FALSE(sim::faulted());
    }
}

// Another user's channel and PWM clock, borrowed for the carrier and put back:
// the channel's words while the carrier's clock still runs, then the clock in
// the manual's order, with no fault.
TEST_F(PwmTest, RestorePwmPutsBackAnotherUsersChannelAndClock)
{
    boot("pi3b");
    RPIO::cm_ctldiv_t* const pwm_clock =
        reinterpret_cast<RPIO::cm_ctldiv_t*>(reinterpret_cast<uintptr_t>(RPIO::_cm_reg + CM_PWMCTL / 4));
    RPIO::analogWrite(19, 1000, 1, 4, true, true);  // channel 2, inverted
    RPIO::setupClock(true, pwm_clock, 1, 0, 0x5000);
    sim::PwmModel& pwm = sim::world().pwm[0];
    const uint32_t ctl = pwm.read(PWM_CTL), rng = pwm.read(PWM_RNG2), dat = pwm.read(PWM_DAT2);
    const uint32_t clock_ctl = sim::world().clocks.read(CM_PWMCTL, sim::now_ns());
    const uint32_t clock_div = sim::world().clocks.read(CM_PWMDIV, sim::now_ns());
    RPIO::pwm_save_t save{};
    ASSERT_TRUE(RPIO::savePwm(13, save));
    RPIO::analogWrite(13, 38000, 1, 3, false, false);
    RPIO::analogWrite(13, 0, 0, 3, false, false);
    ASSERT_DOUBLE_EQ(sim::world().clocks.pwm_clock_hz(), 50e6);
    sim::access_log_clear();

    RPIO::restorePwm(13, save);

    const std::vector<sim::RegisterAccess> log = stores();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(std::vector<sim::RegisterAccess>(log.begin(), log.begin() + 3),
              (std::vector<sim::RegisterAccess>{store(pwm0(PWM_DAT2), dat), store(pwm0(PWM_RNG2), rng),
                                                store(pwm0(PWM_CTL), ctl)}));
    EXPECT_EQ(std::vector<sim::RegisterAccess>(log.begin() + 4, log.end()),
              (std::vector<sim::RegisterAccess>{store(cm(CM_PWMDIV), 0x5A005000), store(cm(CM_PWMCTL), 0x5A000001),
                                                store(cm(CM_PWMCTL), 0x5A000011)}));
    EXPECT_EQ(sim::world().clocks.read(CM_PWMCTL, sim::now_ns()) & 0x61F, clock_ctl & 0x61F);
    EXPECT_EQ(sim::world().clocks.read(CM_PWMDIV, sim::now_ns()), clock_div);
    EXPECT_EQ(sim::world().gpio.function(19), 2u);
    EXPECT_FALSE(sim::faulted());
}

// A channel disabled then and now, and a clock that already runs as saved,
// are not touched: a restart would glitch the clock's other user.
TEST_F(PwmTest, RestorePwmLeavesAloneWhatIsAsItWas)
{
    boot("pi4b");
    RPIO::cm_ctldiv_t* const pwm_clock =
        reinterpret_cast<RPIO::cm_ctldiv_t*>(reinterpret_cast<uintptr_t>(RPIO::_cm_reg + CM_PWMCTL / 4));
    RPIO::setupClock(true, pwm_clock, 1, 0, 0x5000);
    RPIO::pwm_save_t save{};
    ASSERT_TRUE(RPIO::savePwm(13, save));
    sim::access_log_clear();
    RPIO::restorePwm(13, save);
    EXPECT_TRUE(stores().empty());

    // A pin without PWM: nothing to save, nothing touched.
    sim::access_log_clear();
    EXPECT_FALSE(RPIO::savePwm(7, save));
    RPIO::restorePwm(7, save);
    EXPECT_EQ(sim::access_log_size(), 0u);
}

TEST_F(PwmTest, PinsWithoutPwmReturn8AndTouchNothing)
{
    boot("pi4b");
    for (const uint32_t pin : {7u, 0u, 14u, 46u, 200u}) {
        SCOPED_TRACE(pin);
        sim::access_log_clear();
        const int64_t start = sim::now_ns();
        EXPECT_EQ(RPIO::analogWrite(pin, 38000, 1, 3, false, true), 8);
        EXPECT_EQ(sim::access_log_size(), 0u);
        EXPECT_EQ(sim::now_ns(), start);
    }
}

}  // namespace
