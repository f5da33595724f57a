// PWM output on the PWM-capable pins, with the PWM clock at 50 MHz from PLLD.
#include <cstdint>

#include "platform/platform.h"
#include "rpio/clock_manager.h"
#include "rpio/clock_manager_registers.h"
#include "rpio/kernel_way.h"
#include "rpio/pwm_registers.h"
#include "rpio/registers.h"
#include "rpio/rpio.h"
#include "rpio/rpio_state.h"

namespace {

using RPIO::regAt;

constexpr uint64_t PWM_CLOCK_HZ = 50000000;  // one tick is 20 ns
constexpr uint32_t PWM_CLOCK_MASH = 1;
constexpr uint32_t CM_RUNNING_MASK = RPIO::CM_ENAB | RPIO::CM_SRC_MASK;

// Pins 40 and 41 reach PWM1 where there is one (BCM2711), else PWM0.
constexpr int BLOCK_BY_CHIP = -1;

struct PwmPin {
    uint32_t pin;
    PinFunc func;
    int block;
    int channel;  // even pins channel 1, odd pins channel 2
};

const PwmPin PWM_PINS[] = {
    {12, FUNC_ALT0, 0, 1},
    {13, FUNC_ALT0, 0, 2},
    {18, FUNC_ALT5, 0, 1},
    {19, FUNC_ALT5, 0, 2},
    {40, FUNC_ALT0, BLOCK_BY_CHIP, 1},
    {41, FUNC_ALT0, BLOCK_BY_CHIP, 2},
    {45, FUNC_ALT0, 0, 2},
};

struct Channel {
    uint32_t dat;
    uint32_t rng;
    int64_t rng_settle_us;  // wait after RNG before CTL
    uint32_t ctl_shift;
};

// Each channel register takes effect a few PWM clock cycles after the store;
// channel 2 is given longer to take its new range before it is enabled.
constexpr int64_t DAT_SETTLE_US = 2;
constexpr int64_t CHANNEL1_RNG_SETTLE_US = 2;
constexpr int64_t CHANNEL2_RNG_SETTLE_US = 10;

const Channel CHANNELS[] = {
    {RPIO::PWM_DAT1, RPIO::PWM_RNG1, CHANNEL1_RNG_SETTLE_US, 0},
    {RPIO::PWM_DAT2, RPIO::PWM_RNG2, CHANNEL2_RNG_SETTLE_US, RPIO::PWM_CTL_CHANNEL_SHIFT},
};

const PwmPin* find_pwm_pin(uint32_t pin)
{
    for (const PwmPin& entry : PWM_PINS)
        if (entry.pin == pin) return &entry;
    return nullptr;
}

volatile uint32_t* pwm_block(const PwmPin& entry)
{
    const int block = entry.block == BLOCK_BY_CHIP ? (RPIO::_gpio_chip != 0 ? 1 : 0) : entry.block;
    return RPIO::_pwm_reg[block];
}

// Restarting the PWM clock stops the carrier, so it is left alone once it
// runs from PLLD with the wanted divisor; the MASH level does not matter.
void ensure_pwm_clock()
{
    const uint32_t divisor =
        static_cast<uint32_t>(static_cast<uint64_t>(RPIO::_plld_freq) * 4096 / PWM_CLOCK_HZ) & RPIO::CM_DIV_MASK;
    RPIO::cm_ctldiv_t* const clk = RPIO::clockPair(RPIO::CM_PWMCTL);
    const bool running = (platform::read32(&clk->ctl) & CM_RUNNING_MASK) == (RPIO::CM_ENAB | RPIO::CM_SRC_PLLD);
    if (running && (platform::read32(&clk->div) & RPIO::CM_DIV_MASK) == divisor) return;
    RPIO::setupClock(true, clk, RPIO::CM_SRC_PLLD, PWM_CLOCK_MASH, divisor);
}

// share * period / range for share <= range, exact for every 64-bit share and
// range: their product with the period may not fit in 64 bits, so the division
// runs bit by bit over the period, keeping share * (period so far) as
// quotient * range + rest.
uint32_t high_time(uint64_t share, uint32_t period, uint64_t range)
{
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 31; bit >= 0; --bit) {
        quotient <<= 1;
        if (rest >= range - rest) {
            rest -= range - rest;
            quotient += 1;
        } else {
            rest += rest;
        }
        if (((period >> bit) & 1) == 0) continue;
        if (rest >= range - share) {
            rest -= range - share;
            quotient += 1;
        } else {
            rest += share;
        }
    }
    return static_cast<uint32_t>(quotient);
}

// DAT, RNG, then the channel's byte of CTL; the other channel's byte stays.
void write_channel(volatile uint32_t* block, const Channel& channel, uint32_t high, uint32_t period, uint32_t bits)
{
    platform::write32(regAt(block, channel.dat), high);
    RPIO::delayMicroseconds(DAT_SETTLE_US);
    platform::write32(regAt(block, channel.rng), period);
    RPIO::delayMicroseconds(channel.rng_settle_us);

    volatile uint32_t* const ctl = regAt(block, RPIO::PWM_CTL);
    uint32_t word = platform::read32(ctl);
    word &= ~(RPIO::PWM_CTL_CHANNEL_MASK << channel.ctl_shift);
    word |= (bits & RPIO::PWM_CTL_CHANNEL_MASK) << channel.ctl_shift;
    platform::write32(ctl, word);
}

}  // namespace

namespace RPIO {

int32_t analogWrite(uint32_t pin, uint64_t freq, uint64_t value, uint64_t range, bool invert, bool attach)
{
    // The kernel way's channel keeps its normal polarity.
    if (_kernel_way) return kernelAnalogWrite(pin, freq, value, range, attach);
    const PwmPin* const entry = find_pwm_pin(pin);
    if (entry == nullptr) return FUNC_NONE;

    pinFunction(pin, freq != 0 && attach ? entry->func : FUNC_INPUT);
    ensure_pwm_clock();

    if (range == 0) range = PWM_DEFAULT_RANGE;
    const uint32_t period = freq != 0 ? static_cast<uint32_t>(PWM_CLOCK_HZ / freq) : 0;
    const uint64_t share = value < range ? value : range;
    uint32_t bits = PWM_CTL_MSEN;
    if (invert) bits |= PWM_CTL_POLA;
    if (freq != 0) bits |= PWM_CTL_PWEN;
    write_channel(pwm_block(*entry), CHANNELS[entry->channel - 1], high_time(share, period, range), period, bits);
    return entry->func;
}

bool savePwm(uint32_t pin, pwm_save_t& save)
{
    if (_kernel_way) return false;
    const PwmPin* const entry = find_pwm_pin(pin);
    if (entry == nullptr) return false;
    const cm_ctldiv_t* const clk = clockPair(CM_PWMCTL);
    save.clock_ctl = platform::read32(&clk->ctl);
    save.clock_div = platform::read32(&clk->div);
    volatile uint32_t* const block = pwm_block(*entry);
    const Channel& channel = CHANNELS[entry->channel - 1];
    save.ctl = (platform::read32(regAt(block, PWM_CTL)) >> channel.ctl_shift) & PWM_CTL_CHANNEL_MASK;
    save.rng = platform::read32(regAt(block, channel.rng));
    save.dat = platform::read32(regAt(block, channel.dat));
    return true;
}

// The channel before the clock, the reverse of analogWrite: the channel's
// words are stored while the clock that latches them still runs. A channel
// disabled then and now drives nothing whatever its other bits, so it is not
// rewritten.
void restorePwm(uint32_t pin, const pwm_save_t& save)
{
    if (_kernel_way) return;
    const PwmPin* const entry = find_pwm_pin(pin);
    if (entry == nullptr) return;
    volatile uint32_t* const block = pwm_block(*entry);
    const Channel& channel = CHANNELS[entry->channel - 1];
    const uint32_t bits_now = platform::read32(regAt(block, PWM_CTL)) >> channel.ctl_shift;
    if (((save.ctl | bits_now) & PWM_CTL_PWEN) != 0) write_channel(block, channel, save.dat, save.rng, save.ctl);
    restoreClock(clockPair(CM_PWMCTL), save.clock_ctl, save.clock_div);
}

}  // namespace RPIO
