// The program's pins and IR carrier through the kernel's drivers, as its
// wiring (wiring.h) lists them. The lines are held by one request for the
// whole process, set up as the start-up and the proximity sensor then ask for
// them; the carrier runs dark from the start, and a slot is lit by its duty
// cycle alone.
#include "rpio/kernel_way.h"

#include <errno.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel_drivers/gpio_chip.h"
#include "kernel_drivers/line_request.h"
#include "kernel_drivers/pi_devices.h"
#include "kernel_drivers/pwm_channel.h"
#include "platform/conventions.h"
#include "platform/platform.h"
#include "rpio/rpio.h"
#include "rpio/rpio_state.h"
#include "rpio/wiring.h"

namespace {

using kernel_drivers::Bias;
using kernel_drivers::LineSetting;
using RPIO::PinSetting;
using RPIO::Wiring;

constexpr uint64_t NS_PER_S = 1000000000;
constexpr int32_t CHIP_BCM2835 = 0;
constexpr int32_t CHIP_OTHER = 1;

kernel_drivers::LineRequest _lines = {-1, 0, {}};
// The pin of the carrier's LED, from the wiring that begin requested: its
// pin functions are the channel's duty, not a line.
uint32_t _led_pin = 0;
kernel_drivers::PwmChannel _carrier = {-1, 0, false, -1, -1, -1};

// What the channel was last set to, so that only changes are written.
struct CarrierState {
    uint64_t period;
    uint64_t lit_duty;  // the duty of a lit slot, set by analogWrite
    uint64_t duty;
    bool enabled;
};
CarrierState _state = {0, 0, 0, false};

uint64_t period_ns(uint64_t freq)
{
    const uint64_t period = (NS_PER_S + freq / 2) / freq;
    return period > 0 ? period : 1;
}

// period * share / range for share <= range. A period is below 2^30 ns, so
// the product fits once range is below 2^34; larger ranges are scaled down.
uint64_t share_of(uint64_t period, uint64_t share, uint64_t range)
{
    if (share >= range) return period;
    constexpr uint64_t RANGE_LIMIT = uint64_t{1} << 34;
    while (range >= RANGE_LIMIT) {
        range >>= 1;
        share >>= 1;
    }
    return period * share / range;
}

Bias bias_of(PinPull pull)
{
    if (pull == PULL_UP) return Bias::pull_up;
    if (pull == PULL_DOWN) return Bias::pull_down;
    return Bias::disabled;
}

// A line as pinMode sets it: an output has no pull, as through the registers.
void set_mode(LineSetting& line, PinMode mode, PinPull pull)
{
    line.output = mode != INPUT;
    line.bias = mode == OUTPUT ? Bias::disabled : bias_of(pull);
}

// The wiring's lines as one request asks for them. 0, or -1 with EINVAL for
// a wiring that cannot be requested (none handed over, too many lines, a
// carrier without a frequency).
int wired_lines(LineSetting* settings)
{
    const Wiring* const wiring = RPIO::_wiring;
    if (wiring == nullptr || wiring->line_count == 0 || wiring->line_count > kernel_drivers::MAX_REQUEST_LINES ||
        wiring->carrier.freq == 0) {
        errno = EINVAL;
        return -1;
    }
    for (size_t i = 0; i < wiring->line_count; ++i) {
        const PinSetting& pin = wiring->lines[i];
        settings[i] = {pin.pin, false, Bias::as_is, pin.level != LOW, false};
        set_mode(settings[i], pin.mode, pin.pull);
    }
    return 0;
}

bool same(const LineSetting& a, const LineSetting& b)
{
    return a.output == b.output && a.bias == b.bias && (!a.output || a.value == b.value);
}

// Asks the kernel only for a change; what it refuses is not taken as done.
void apply(size_t index, const LineSetting& wanted)
{
    LineSetting& line = _lines.lines[index];
    if (same(line, wanted)) {
        line.value = wanted.value;
        return;
    }
    const LineSetting before = line;
    line = wanted;
    if (kernel_drivers::reconfigureLines(_lines) < 0) line = before;
}

void set_duty(uint64_t duty)
{
    if (duty == _state.duty) return;
    if (kernel_drivers::writePwmValue(_carrier.duty_fd, duty) == 0) _state.duty = duty;
}

void set_enabled(bool enabled)
{
    if (enabled == _state.enabled) return;
    if (kernel_drivers::writePwmValue(_carrier.enable_fd, enabled ? 1 : 0) == 0) _state.enabled = enabled;
}

// The kernel refuses a period below the duty. A channel left by another user
// may have a longer duty than our period: it is darkened first.
int set_period(const kernel_drivers::PwmChannel& channel, uint64_t period)
{
    if (kernel_drivers::writePwmValue(channel.period_fd, period) < 0) {
        if (errno != EINVAL || kernel_drivers::writePwmValue(channel.duty_fd, 0) < 0) return -1;
        if (kernel_drivers::writePwmValue(channel.period_fd, period) < 0) return -1;
    }
    _state.period = period;
    return 0;
}

// The request holds the lines on a descriptor of its own: the chip's is
// closed as this returns, whatever the outcome. A missing PWM chip is found
// before any line is taken.
int request_lines(int* pwm_chip, kernel_drivers::GpioChip* chip, kernel_drivers::LineRequest* request)
{
    LineSetting settings[kernel_drivers::MAX_REQUEST_LINES];
    if (wired_lines(settings) < 0) return -1;
    if (kernel_drivers::openChipByLabel(kernel_drivers::PI_PIN_CHIP_LABELS, chip) < 0) return -1;
    const platform::Descriptor chip_fd(chip->fd);
    if (kernel_drivers::findPwmChip(kernel_drivers::isPiPwmBlock, pwm_chip) < 0) return -1;
    return kernel_drivers::requestLines(chip_fd.get(), program_invocation_short_name, settings,
                                        RPIO::_wiring->line_count, request);
}

// While the period is 0 the kernel refuses every other write, so it comes
// first; the duty is written even on a channel just exported, since one
// taken over from a controller that was killed may be lit. The channel is
// GPIO13's, as the pwm overlay sets it up for the IR LED.
int start_carrier(int pwm_chip, kernel_drivers::PwmChannel* channel)
{
    if (kernel_drivers::openPwmChannel(pwm_chip, kernel_drivers::GPIO13_PWM_CHANNEL, channel) < 0) return -1;
    kernel_drivers::OwnedPwmChannel opened(*channel);
    if (set_period(*channel, period_ns(RPIO::_wiring->carrier.freq)) < 0 ||
        kernel_drivers::writePwmValue(channel->duty_fd, 0) < 0 ||
        kernel_drivers::writePwmValue(channel->enable_fd, 1) < 0)
        return -1;
    opened.release();
    _state = {_state.period, 0, 0, true};
    return 0;
}

}  // namespace

namespace RPIO {

int32_t beginKernelWay()
{
    if (_kernel_way) return static_cast<int32_t>(_model_type);

    kernel_drivers::GpioChip chip;
    int pwm_chip;
    kernel_drivers::LineRequest request;
    if (request_lines(&pwm_chip, &chip, &request) < 0) return -1;
    // Given back when the carrier cannot start, so that no line stays held.
    kernel_drivers::OwnedLineRequest requested(request);
    kernel_drivers::PwmChannel channel;
    if (start_carrier(pwm_chip, &channel) < 0) return -1;

    _lines = requested.release();
    _carrier = channel;
    _led_pin = _wiring->carrier.pin;
    _kernel_way = true;
    _model_type = static_cast<uint32_t>(bcm_host_get_model_type());
    _gpio_pins = chip.lines;
    _gpio_chip = std::strcmp(chip.label, "pinctrl-bcm2835") == 0 ? CHIP_BCM2835 : CHIP_OTHER;
    return static_cast<int32_t>(_model_type);
}

void kernelPinFunction(uint32_t pin, PinFunc func)
{
    if (static_cast<uint32_t>(func) > FUNC_HIGHEST) return;
    if (pin == _led_pin) {
        set_duty(func == FUNC_ALT0 ? _state.lit_duty : 0);
        return;
    }
    const int index = kernel_drivers::lineIndex(_lines, pin);
    if (index < 0 || (func != FUNC_INPUT && func != FUNC_OUTPUT)) return;
    LineSetting wanted = _lines.lines[index];
    wanted.output = func == FUNC_OUTPUT;
    apply(static_cast<size_t>(index), wanted);
}

PinFunc kernelPinFunction(uint32_t pin)
{
    if (pin == _led_pin) return _state.duty != 0 ? FUNC_ALT0 : FUNC_OUTPUT;
    const int index = kernel_drivers::lineIndex(_lines, pin);
    if (index < 0) return FUNC_INPUT;
    return _lines.lines[index].output ? FUNC_OUTPUT : FUNC_INPUT;
}

void kernelPinPullUpDown(uint32_t pin, PinPull pull)
{
    const int index = kernel_drivers::lineIndex(_lines, pin);
    if (index < 0) return;
    LineSetting wanted = _lines.lines[index];
    wanted.bias = bias_of(pull);
    apply(static_cast<size_t>(index), wanted);
}

PinFunc kernelPinMode(uint32_t pin, PinMode mode, PinPull pull)
{
    const PinFunc func = mode != INPUT ? FUNC_OUTPUT : FUNC_INPUT;
    if (pin == _led_pin) set_duty(0);
    const int index = kernel_drivers::lineIndex(_lines, pin);
    if (index < 0) return func;
    LineSetting wanted = _lines.lines[index];
    set_mode(wanted, mode, pull);
    apply(static_cast<size_t>(index), wanted);
    return func;
}

// An input keeps the level as its latch, for when it becomes an output.
void kernelDigitalWrite(uint32_t pin, PinStatus status)
{
    const int index = kernel_drivers::lineIndex(_lines, pin);
    if (index < 0) return;
    LineSetting& line = _lines.lines[index];
    const bool value = status != LOW;
    if (!line.output || value == line.value) {
        line.value = value;
        return;
    }
    if (kernel_drivers::writeLine(_lines, static_cast<size_t>(index), value) == 0) line.value = value;
}

int32_t kernelDigitalRead(uint32_t pin)
{
    const int index = kernel_drivers::lineIndex(_lines, pin);
    if (index < 0) return 0;
    const int level = kernel_drivers::readLine(_lines, static_cast<size_t>(index));
    return level > 0 ? 1 : 0;
}

int kernelWatchEdges(uint32_t pin)
{
    const int index = kernel_drivers::lineIndex(_lines, pin);
    if (index < 0 || _lines.lines[index].output) {
        errno = EINVAL;
        return -1;
    }
    _lines.lines[index].watch_edges = true;
    if (kernel_drivers::reconfigureLines(_lines) < 0) {
        _lines.lines[index].watch_edges = false;
        return -1;
    }
    return _lines.fd;
}

int32_t kernelAnalogWrite(uint32_t pin, uint64_t freq, uint64_t value, uint64_t range, bool attach)
{
    if (pin != _led_pin) return FUNC_NONE;
    if (freq == 0) {
        set_duty(0);
        set_enabled(false);
        _state.lit_duty = 0;
        return FUNC_ALT0;
    }
    const uint64_t period = period_ns(freq);
    if (period != _state.period) {
        set_duty(0);
        if (set_period(_carrier, period) < 0) return FUNC_ALT0;
    }
    set_enabled(true);
    _state.lit_duty = share_of(period, value, range == 0 ? PWM_DEFAULT_RANGE : range);
    set_duty(attach ? _state.lit_duty : 0);
    return FUNC_ALT0;
}

}  // namespace RPIO
