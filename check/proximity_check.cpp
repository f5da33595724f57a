// Proximity, in two watches: "keep clear", in which the receiver must idle
// high and no burst may come back, then "hold a hand close", in which bursts
// should. The bursts are the controller's own (IRPS), one per control period.
// Afterwards the carrier is stopped, the PWM channel and clock go back to what
// they were doing, and both pins get their functions back.
#include <ctime>

#include "app/control_loop.h"
#include "app/wiring.h"
#include "check/checks.h"
#include "check/header_pins.h"
#include "check/saved_function.h"
#include "check/saved_pwm.h"
#include "check/watch.h"
#include "drivers/irps.h"
#include "rpio/rpio.h"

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

}  // namespace

void check_proximity(CheckContext& context)
{
    if (!context.registers || context.controller_running) {
        report_not_checked(context, name, "the IR sensor");
        return;
    }
    const int32_t seconds = context.options.watch_seconds;
    Findings findings;
    Count clear{0, 0};
    Count hand{0, 0};
    bool idle_high = false;
    {
        SavedFunction saved_rx(ir_rx_pin);
        SavedFunction saved_led(ir_led_pin);
        SavedPwm saved_carrier(ir_led_pin);  // put back before the pins' functions
        IRPS sensor(ir_rx_pin, ir_led_pin);
        sensor.begin();
        prompt("keep clear of the IR sensor (%d s)", static_cast<int>(seconds));
        // Carrier off: the LED pin is a low output, so the receiver must idle high.
        idle_high = RPIO::digitalRead(ir_rx_pin) != 0;
        clear = send_bursts(sensor, seconds);
        prompt("hold a hand close in front of the IR sensor (%d s)", static_cast<int>(seconds));
        hand = send_bursts(sensor, seconds);
        sensor.stop();
    }
    if (!idle_high)
        findings.add(Verdict::fail, "the receiver's output (GPIO%u) is low with the carrier off: check its OUT on "
                                    "%s, VS on 3.3 V and GND; a 38 kHz source nearby (a remote, sunlight) "
                                    "also holds it low", static_cast<unsigned>(ir_rx_pin), pin_label(ir_rx_pin).text);
    if (clear.echoes > 0)
        findings.add(Verdict::warn, "bursts came back with nothing close: the LED shines straight into the receiver; "
                                    "shield the LED's sides (a black tube) and set them apart, facing the same way");
    if (hand.echoes == 0)
        findings.add(Verdict::warn, "no burst came back from the hand: hold it 5 to 20 cm in front during the watch; "
                                    "check the LED on %s with its series resistor, facing outwards",
                     pin_label(ir_led_pin).text);
    context.report.line(findings.verdict(), name, "receiver %s at rest; keep clear: %d of %d bursts echoed; hand close: "
                        "%d of %d echoed", idle_high ? "high" : "low", clear.echoes, clear.bursts, hand.echoes,
                        hand.bursts);
    findings.report_todos(context.report);
}
