// Pin operations on the mapped GPIO block: function select, pull resistors,
// mode, level write and level read. None of them makes a system call except
// the settle waits of the BCM2835-family pull sequence.
#include <cerrno>
#include <cstdint>

#include "platform/platform.h"
#include "rpio/gpio_registers.h"
#include "rpio/edge_follow.h"
#include "rpio/kernel_way.h"
#include "rpio/registers.h"
#include "rpio/rpio.h"
#include "rpio/rpio_state.h"

namespace {

using RPIO::regAt;

bool pin_usable(uint32_t pin)
{
    return pin < RPIO::_gpio_pins && pin < RPIO::GPIO_LAYOUT_PINS;
}

volatile uint32_t* gpio(uint32_t byte_offset)
{
    return regAt(RPIO::_gpio_reg, byte_offset);
}

// The register of a per-pin bit in a 32-pin bank (GPSET, GPCLR, GPLEV, GPPUDCLK).
volatile uint32_t* bank_reg(uint32_t reg0, uint32_t pin)
{
    return gpio(reg0 + 4 * (pin / RPIO::GP_PINS_PER_BANK));
}

uint32_t bank_bit(uint32_t pin)
{
    return 1u << (pin % RPIO::GP_PINS_PER_BANK);
}

volatile uint32_t* fsel_reg(uint32_t pin)
{
    return gpio(RPIO::GPFSEL0 + 4 * (pin / RPIO::GPFSEL_PINS_PER_REG));
}

uint32_t fsel_shift(uint32_t pin)
{
    return RPIO::GPFSEL_FIELD_WIDTH * (pin % RPIO::GPFSEL_PINS_PER_REG);
}

uint32_t gppud_code(PinPull pull)
{
    if (pull == PULL_UP) return RPIO::GPPUD_UP;
    if (pull == PULL_DOWN) return RPIO::GPPUD_DOWN;
    return RPIO::GPPUD_OFF;
}

uint32_t pup_pdn_code(PinPull pull)
{
    if (pull == PULL_UP) return RPIO::GPIO_PUP_PDN_UP;
    if (pull == PULL_DOWN) return RPIO::GPIO_PUP_PDN_DOWN;
    return RPIO::GPIO_PUP_PDN_NONE;
}

void settle()
{
    RPIO::delayMicroseconds(RPIO::GPPUD_SETTLE_US);
}

// The BCM2835 manual's sequence: the code on GPPUD reaches only the pins whose
// GPPUDCLK bit is clocked while it is held. Both registers are written whole.
void pull_bcm2835(uint32_t pin, PinPull pull)
{
    volatile uint32_t* const gppudclk = bank_reg(RPIO::GPPUDCLK0, pin);
    platform::write32(gpio(RPIO::GPPUD), gppud_code(pull));
    settle();
    platform::write32(gppudclk, bank_bit(pin));
    settle();
    platform::write32(gpio(RPIO::GPPUD), RPIO::GPPUD_OFF);
    settle();
    platform::write32(gppudclk, 0);
}

void pull_bcm2711(uint32_t pin, PinPull pull)
{
    volatile uint32_t* const reg = gpio(RPIO::GPIO_PUP_PDN_CNTRL_REG0 + 4 * (pin / RPIO::GPIO_PUP_PDN_PINS_PER_REG));
    const uint32_t shift = RPIO::GPIO_PUP_PDN_FIELD_WIDTH * (pin % RPIO::GPIO_PUP_PDN_PINS_PER_REG);
    uint32_t word = platform::read32(reg);
    word &= ~(RPIO::GPIO_PUP_PDN_FIELD_MASK << shift);
    word |= pup_pdn_code(pull) << shift;
    platform::write32(reg, word);
}

}  // namespace

namespace RPIO {

void pinFunction(uint32_t pin, PinFunc func)
{
    if (_kernel_way) return kernelPinFunction(pin, func);
    if (!pin_usable(pin) || static_cast<uint32_t>(func) > FUNC_HIGHEST) return;
    volatile uint32_t* const reg = fsel_reg(pin);
    const uint32_t shift = fsel_shift(pin);
    uint32_t word = platform::read32(reg);
    word &= ~(GPFSEL_FIELD_MASK << shift);
    word |= static_cast<uint32_t>(func) << shift;
    platform::write32(reg, word);
}

PinFunc pinFunction(uint32_t pin)
{
    if (_kernel_way) return kernelPinFunction(pin);
    if (!pin_usable(pin)) return FUNC_INPUT;
    const uint32_t word = platform::read32(fsel_reg(pin));
    return static_cast<PinFunc>((word >> fsel_shift(pin)) & GPFSEL_FIELD_MASK);
}

void pinPullUpDown(uint32_t pin, PinPull pull)
{
    if (_kernel_way) return kernelPinPullUpDown(pin, pull);
    if (!pin_usable(pin)) return;
    if (_gpio_chip == 0)
        pull_bcm2835(pin, pull);
    else
        pull_bcm2711(pin, pull);
}

PinFunc pinMode(uint32_t pin, PinMode mode, PinPull pull)
{
    if (_kernel_way) return kernelPinMode(pin, mode, pull);
    const PinFunc func = mode != INPUT ? FUNC_OUTPUT : FUNC_INPUT;
    pinFunction(pin, func);
    pinPullUpDown(pin, mode == OUTPUT ? PULL_NONE : pull);
    return func;
}

// GPSET and GPCLR are write only, and a 0 bit changes nothing: one store of
// the pin's bit, never a read-modify-write.
void digitalWrite(uint32_t pin, PinStatus status)
{
    if (_kernel_way) return kernelDigitalWrite(pin, status);
    if (!pin_usable(pin)) return;
    platform::write32(bank_reg(status != LOW ? GPSET0 : GPCLR0, pin), bank_bit(pin));
}

int watchEdges(uint32_t pin)
{
    if (_kernel_way) return kernelWatchEdges(pin);
    errno = ENOTSUP;
    return -1;
}

int32_t digitalRead(uint32_t pin)
{
    if (_kernel_way) {
        int32_t level;
        if (followedLevel(pin, &level)) return level;
        level = kernelDigitalRead(pin);
        noteFollowedRead(pin, level);
        return level;
    }
    if (!pin_usable(pin)) return 0;
    return (platform::read32(bank_reg(GPLEV0, pin)) & bank_bit(pin)) != 0 ? 1 : 0;
}

}  // namespace RPIO
