#include "sim/models/gpio_model.h"

#include "sim/outputs/trace.h"
#include "sim/room/room_wiring.h"
#include "sim/room/world.h"

namespace sim {

namespace {

// GPIO block, byte offsets (BCM2835 ARM Peripherals 6.1, BCM2711 ARM Peripherals 5.2).
constexpr uint32_t GPFSEL0 = 0x00;  // GPFSEL0 to GPFSEL5: ten pins each
constexpr uint32_t GPFSEL5 = 0x14;
constexpr uint32_t GPFSEL_PINS = 10;
constexpr uint32_t GPFSEL_FSEL_SHIFT = 3;  // pin p: bits 3 (p mod 10) + 2 .. 3 (p mod 10)
constexpr uint32_t GPFSEL_FSEL_MASK = 0x7;
constexpr uint32_t GPSET0 = 0x1C;  // GPSET, GPCLR, GPLEV: 32 pins per register
constexpr uint32_t GPSET1 = 0x20;
constexpr uint32_t GPCLR0 = 0x28;
constexpr uint32_t GPCLR1 = 0x2C;
constexpr uint32_t GPLEV0 = 0x34;
constexpr uint32_t GPLEV1 = 0x38;
constexpr uint32_t BANK_PINS = 32;
constexpr uint32_t GPPUD = 0x94;  // BCM2835 family only
constexpr uint32_t GPPUD_PUD_MASK = 0x3;
constexpr uint32_t GPPUD_PUD_OFF = 0;
constexpr uint32_t GPPUD_PUD_DOWN = 1;
constexpr uint32_t GPPUD_PUD_UP = 2;
constexpr uint32_t GPPUDCLK0 = 0x98;
constexpr uint32_t GPPUDCLK1 = 0x9C;
constexpr uint32_t GPIO_PUP_PDN_CNTRL_REG0 = 0xE4;  // BCM2711 only: REG0 to REG3, sixteen pins each
constexpr uint32_t GPIO_PUP_PDN_CNTRL_REG3 = 0xF0;
constexpr uint32_t PUP_PDN_PINS = 16;
constexpr uint32_t PUP_PDN_SHIFT = 2;  // pin p: bits 2 (p mod 16) + 1 .. 2 (p mod 16)
constexpr uint32_t PUP_PDN_MASK = 0x3;
constexpr uint32_t PUP_PDN_NONE = 0;
constexpr uint32_t PUP_PDN_UP = 1;
constexpr uint32_t PUP_PDN_DOWN = 2;

// GPIO lines the SoC has; fields and bits beyond them are reserved.
constexpr uint32_t BCM2835_LINES = 54;
constexpr uint32_t BCM2711_LINES = 58;

bool in(uint32_t offset, uint32_t first, uint32_t last)
{
    return offset >= first && offset <= last;
}

uint32_t register_index(uint32_t offset, uint32_t first)
{
    return (offset - first) / 4;
}

uint32_t pup_pdn_code(Pull pull)
{
    return pull == Pull::up ? PUP_PDN_UP : pull == Pull::down ? PUP_PDN_DOWN : PUP_PDN_NONE;
}

}  // namespace

const char* pull_name(Pull pull)
{
    switch (pull) {
    case Pull::up: return "up";
    case Pull::down: return "down";
    case Pull::none: break;
    }
    return "none";
}

void GpioModel::reset(GpioChip chip)
{
    _chip = chip;
    _lines = chip == GpioChip::bcm2711 ? BCM2711_LINES : BCM2835_LINES;
    for (uint32_t pin = 0; pin < pins; ++pin) {
        _function[pin] = 0;
        _pull[pin] = Pull::none;
        _latch[pin] = false;
        _touched[pin] = false;
    }
    _gppud = 0;
    _gppudclk[0] = 0;
    _gppudclk[1] = 0;
    _motion = false;
    _light = false;
}

void GpioModel::preset_function(uint32_t pin, uint32_t code)
{
    if (pin < _lines) _function[pin] = static_cast<uint8_t>(code & GPFSEL_FSEL_MASK);
}

uint32_t GpioModel::read(uint32_t offset, int64_t now)
{
    if (in(offset, GPFSEL0, GPFSEL5)) {
        const uint32_t first = register_index(offset, GPFSEL0) * GPFSEL_PINS;
        uint32_t value = 0;
        for (uint32_t i = 0; i < GPFSEL_PINS && first + i < _lines; ++i)
            value |= static_cast<uint32_t>(_function[first + i]) << (GPFSEL_FSEL_SHIFT * i);
        return value;
    }
    if (in(offset, GPLEV0, GPLEV1)) {
        const uint32_t first = register_index(offset, GPLEV0) * BANK_PINS;
        uint32_t value = 0;
        for (uint32_t i = 0; i < BANK_PINS && first + i < _lines; ++i)
            if (level(first + i, now)) value |= 1u << i;
        return value;
    }
    if (_chip == GpioChip::bcm2835) {
        if (offset == GPPUD) return _gppud;
        if (in(offset, GPPUDCLK0, GPPUDCLK1)) return _gppudclk[register_index(offset, GPPUDCLK0)];
    }
    if (_chip == GpioChip::bcm2711 && in(offset, GPIO_PUP_PDN_CNTRL_REG0, GPIO_PUP_PDN_CNTRL_REG3)) {
        const uint32_t first = register_index(offset, GPIO_PUP_PDN_CNTRL_REG0) * PUP_PDN_PINS;
        uint32_t value = 0;
        for (uint32_t i = 0; i < PUP_PDN_PINS && first + i < _lines; ++i)
            value |= pup_pdn_code(_pull[first + i]) << (PUP_PDN_SHIFT * i);
        return value;
    }
    // GPSET and GPCLR are write-only; the event and interrupt registers have no model.
    return 0;
}

void GpioModel::write(uint32_t offset, uint32_t value, int64_t now)
{
    if (in(offset, GPFSEL0, GPFSEL5)) {
        write_function_select(register_index(offset, GPFSEL0) * GPFSEL_PINS, value);
    } else if (in(offset, GPSET0, GPSET1)) {
        write_levels(register_index(offset, GPSET0) * BANK_PINS, value, true);
    } else if (in(offset, GPCLR0, GPCLR1)) {
        write_levels(register_index(offset, GPCLR0) * BANK_PINS, value, false);
    } else if (_chip == GpioChip::bcm2835 && offset == GPPUD) {
        _gppud = value & GPPUD_PUD_MASK;
    } else if (_chip == GpioChip::bcm2835 && in(offset, GPPUDCLK0, GPPUDCLK1)) {
        _gppudclk[register_index(offset, GPPUDCLK0)] = value;
        clock_pulls(register_index(offset, GPPUDCLK0) * BANK_PINS, value);
    } else if (_chip == GpioChip::bcm2711 && in(offset, GPIO_PUP_PDN_CNTRL_REG0, GPIO_PUP_PDN_CNTRL_REG3)) {
        write_pull_register(register_index(offset, GPIO_PUP_PDN_CNTRL_REG0) * PUP_PDN_PINS, value);
    }
    follow_light(now);
}

void GpioModel::write_function_select(uint32_t first_pin, uint32_t value)
{
    for (uint32_t i = 0; i < GPFSEL_PINS && first_pin + i < _lines; ++i) {
        const uint32_t pin = first_pin + i;
        const uint8_t code = static_cast<uint8_t>((value >> (GPFSEL_FSEL_SHIFT * i)) & GPFSEL_FSEL_MASK);
        if (code == _function[pin]) continue;
        _function[pin] = code;
        _touched[pin] = true;
        trace("func %u %u", pin, code);
    }
}

// GPSET and GPCLR act on the 1 bits only: a 0 leaves its pin as it is.
void GpioModel::write_levels(uint32_t first_pin, uint32_t value, bool high)
{
    for (uint32_t i = 0; i < BANK_PINS && first_pin + i < _lines; ++i) {
        if ((value & (1u << i)) == 0) continue;
        const uint32_t pin = first_pin + i;
        _latch[pin] = high;
        _touched[pin] = true;
        trace("set %u %d", pin, high ? 1 : 0);
    }
}

// The pull in GPPUD reaches only the pins whose GPPUDCLK bit is written with a
// 1; the reserved code 3 selects no pull setting and clocks in nothing.
void GpioModel::clock_pulls(uint32_t first_pin, uint32_t value)
{
    Pull pull = Pull::none;
    switch (_gppud) {
    case GPPUD_PUD_OFF: pull = Pull::none; break;
    case GPPUD_PUD_DOWN: pull = Pull::down; break;
    case GPPUD_PUD_UP: pull = Pull::up; break;
    default: return;
    }
    for (uint32_t i = 0; i < BANK_PINS && first_pin + i < _lines; ++i)
        if ((value & (1u << i)) != 0) change_pull(first_pin + i, pull);
}

// The BCM2711 takes every pin's field as written; the reserved code 3 leaves a
// pin's pull as it was.
void GpioModel::write_pull_register(uint32_t first_pin, uint32_t value)
{
    for (uint32_t i = 0; i < PUP_PDN_PINS && first_pin + i < _lines; ++i) {
        const uint32_t code = (value >> (PUP_PDN_SHIFT * i)) & PUP_PDN_MASK;
        if (code == PUP_PDN_NONE)
            change_pull(first_pin + i, Pull::none);
        else if (code == PUP_PDN_UP)
            change_pull(first_pin + i, Pull::up);
        else if (code == PUP_PDN_DOWN)
            change_pull(first_pin + i, Pull::down);
    }
}

void GpioModel::change_pull(uint32_t pin, Pull pull)
{
    if (_pull[pin] == pull) return;
    _pull[pin] = pull;
    _touched[pin] = true;
    trace("pull %u %s", pin, pull_name(pull));
}

// The lamp shines on the light sensor while the light is on: a continuous
// measurement that starts later sees the change.
void GpioModel::follow_light(int64_t now)
{
    const bool on = light_on();
    if (on == _light) return;
    _light = on;
    trace(on ? "light on" : "light off");
    world().light_sensor.set_light_on(on, now);
}

uint32_t GpioModel::function(uint32_t pin) const
{
    return pin < pins ? _function[pin] : 0;
}

Pull GpioModel::pull(uint32_t pin) const
{
    return pin < pins ? _pull[pin] : Pull::none;
}

bool GpioModel::latch(uint32_t pin) const
{
    return pin < pins && _latch[pin];
}

bool GpioModel::touched(uint32_t pin) const
{
    return pin < pins && _touched[pin];
}

bool GpioModel::level(uint32_t pin, int64_t now) const
{
    if (pin >= _lines) return false;
    if (_function[pin] == FUNC_OUTPUT) return _latch[pin];
    if (pin == pir_pin) return _motion;
    if (pin == ir_receiver_pin) return world().ir.receiver_level(now);
    return _pull[pin] == Pull::up;
}

void GpioModel::set_by_kernel(uint32_t pin, bool output, bool latch, int64_t now)
{
    if (pin >= _lines) return;
    _function[pin] = output ? FUNC_OUTPUT : 0;
    _latch[pin] = latch;
    _touched[pin] = true;
    follow_light(now);
}

void GpioModel::pull_by_kernel(uint32_t pin, Pull pull)
{
    if (pin >= _lines) return;
    _pull[pin] = pull;
    _touched[pin] = true;
}

void GpioModel::set_motion(bool on)
{
    _motion = on;
}

bool GpioModel::light_on() const
{
    return _function[light_pin] == FUNC_OUTPUT && _latch[light_pin];
}

}  // namespace sim
