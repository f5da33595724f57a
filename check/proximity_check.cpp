// Proximity, in two watches: "keep clear", in which the receiver must idle
// high and no burst may come back, then "hold a hand close", in which bursts
// should. The bursts are the controller's own (IRPS), one per control period.
// Afterwards the carrier is stopped, the PWM channel and clock go back to what
// they were doing, and both pins get their functions back.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/control_loop.h"
#include "app/wiring.h"
#include "check/checks.h"
#include "check/controller_lines.h"
#include "check/header_pins.h"
#include "check/saved_function.h"
#include "check/saved_pwm.h"
#include "check/watch.h"
#include "drivers/irps.h"
#include "kernel_drivers/pi_devices.h"
#include "kernel_drivers/pwm_unexport.h"
#include "rpio/rpio.h"
#include "rpio/wiring.h"

namespace {

constexpr char name[] = "proximity";
// One burst per control period, with the controller's own code.
constexpr int64_t period_ms = ControlLoop::cycle_period_ms;
constexpr uint8_t burst_code = ControlLoop::proximity_code;

struct Count {
    int bursts;
    int echoes;
};

Count send_bursts(IRPS& sensor, int32_t seconds)
{
    Count count{0, 0};
    timespec anchor = *RPIO::clock();
    const int64_t bursts = static_cast<int64_t>(seconds) * 1000 / period_ms;
    for (int64_t i = 0; i < bursts; ++i) {
        ++count.bursts;
        if (sensor.detect(burst_code)) ++count.echoes;
        RPIO::delay(period_ms, &anchor, true);
    }
    return count;
}

struct Watches {
    bool idle_high;
    Count clear;
    Count hand;
};

Watches watch_bursts(int32_t seconds)
{
    Watches w{false, {0, 0}, {0, 0}};
    IRPS sensor(ir_receiver_line, ir_led_carrier);
    sensor.begin();
    prompt("keep clear of the IR sensor (%d s)", static_cast<int>(seconds));
    // Carrier off: the LED pin is a low output, so the receiver must idle high.
    w.idle_high = RPIO::digitalRead(ir_rx_pin) != 0;
    w.clear = send_bursts(sensor, seconds);
    prompt("hold a hand close in front of the IR sensor (%d s)", static_cast<int>(seconds));
    w.hand = send_bursts(sensor, seconds);
    sensor.stop();
    return w;
}

// The pins and the PWM channel are set up as the controller sets them up,
// by its own start-up over the kernel's drivers: it holds GPIO10, 6 and 21
// from now on, and each lit slot of a burst is a write of the channel's duty.
bool begin_kernel_way(CheckContext& context)
{
    RPIO::useWiring(controller_wiring);
    if (RPIO::begin(0, 0, 0) < 0) {
        const int error = errno;
        context.report.line(Verdict::fail, name, "not checked: the controller's start-up fails: %s",
                            std::strerror(error));
        context.report.todo("the controller fails at start-up the same way: \"%s\"", start_up_failure(error).text);
        return false;
    }
    context.kernel.rpio_begun = true;
    return true;
}

bool bursts_possible(CheckContext& context)
{
    const bool ready =
        context.kernel.chosen ? context.kernel.lines_free && context.kernel.pwm_found : context.registers;
    if (!ready || context.controller_running) {
        report_not_checked(context, name, "the IR sensor");
        return false;
    }
    return !context.kernel.chosen || begin_kernel_way(context);
}

}  // namespace

void check_proximity(CheckContext& context)
{
    if (!bursts_possible(context)) return;
    const int32_t seconds = context.options.watch_seconds;
    Findings findings;
    Watches w;
    if (context.kernel.chosen) {
        w = watch_bursts(seconds);
        // A channel that only the check exported goes back; one that was
        // there already is left as the controller leaves it.
        if (!context.kernel.pwm_exported)
            kernel_drivers::unexportPwmChannel(context.kernel.pwm_chip, kernel_drivers::GPIO13_PWM_CHANNEL);
    } else {
        SavedFunction saved_rx(ir_rx_pin);
        SavedFunction saved_led(ir_led_pin);
        SavedPwm saved_carrier(ir_led_pin);  // put back before the pins' functions
        w = watch_bursts(seconds);
    }
    const bool idle_high = w.idle_high;
    const Count clear = w.clear;
    const Count hand = w.hand;
    if (!idle_high)
        findings.add(Verdict::fail,
                     "the receiver's output (GPIO%u) is low with the carrier off: check its OUT on "
                     "%s, VS on 3.3 V and GND; a 38 kHz source nearby (a remote, sunlight) "
                     "also holds it low",
                     static_cast<unsigned>(ir_rx_pin), pin_label(ir_rx_pin).text);
    if (clear.echoes > 0)
        findings.add(Verdict::warn,
                     "bursts came back with nothing close: the LED shines straight into the receiver; "
                     "shield the LED's sides (a black tube) and set them apart, facing the same way");
    if (hand.echoes == 0)
        findings.add(Verdict::warn,
                     "no burst came back from the hand: hold it 5 to 20 cm in front during the watch; "
                     "check the LED on %s with its series resistor, facing outwards",
                     pin_label(ir_led_pin).text);
    context.report.line(findings.verdict(), name,
                        "receiver %s at rest; keep clear: %d of %d bursts echoed; hand close: "
                        "%d of %d echoed",
                        idle_high ? "high" : "low", clear.echoes, clear.bursts, hand.echoes, hand.bursts);
    findings.report_todos(context.report);
}
