#include <cstring>

#include "sim/models/kernel/kernel_setup.h"
#include "sim/models/memory_map.h"
#include "sim/platform/devices.h"
#include "sim/room/clock_control.h"
#include "sim/room/scenario.h"
#include "sim/room/schedule.h"
#include "sim/room/script_time.h"
#include "sim/room/world.h"

namespace sim {

void start_scenario(const Scenario& scenario, ClockMode mode)
{
    reset_world(scenario.board != nullptr ? *scenario.board : default_board());
    World& w = world();
    if (scenario.gpiochip_given) {
        w.gpiochip.present = scenario.gpiochip_present;
        std::memcpy(w.gpiochip.label, scenario.gpiochip_label, sizeof w.gpiochip.label);
        w.gpiochip.lines = scenario.gpiochip_lines;
    }
    kernel_models_reset(scenario.kernel);
    // A channel that a killed controller left lit shines from the start.
    w.ir.led(led_lit(), 0);
    mem_faults() =
        MemFaults{scenario.mem_denied, scenario.mem_locked_down, scenario.mem_map_fail, scenario.mem_map_denied};
    // The same sensor, at the address its ADDR pin gives it.
    w.i2c.reset();
    w.i2c.attach(scenario.sensor_address, &w.light_sensor);
    for (uint32_t pin = 0; pin < GpioModel::pins; ++pin)
        if (scenario.pin_function[pin] >= 0)
            w.gpio.preset_function(pin, static_cast<uint32_t>(scenario.pin_function[pin]));
    if (scenario.pwm_clock_given)
        w.clocks.preset_pwm_clock(scenario.pwm_clock_src, scenario.pwm_clock_div, scenario.pwm_clock_mash);
    for (int i = 0; i < scenario.extra_i2c_count; ++i) add_i2c_node(scenario.extra_i2c_paths[i]);
    w.light_sensor.set_lamp(scenario.lamp_lux);
    clock_set_uptime(scenario.uptime_ns);
    script_time_set(scenario.script);
    // Time 0 stays the start of the process.
    clock_set_mode(mode);
    schedule_load(scenario);
    clock_advance_to(0);
}

}  // namespace sim
