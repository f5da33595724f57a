#include "app/control_loop.h"

#include <cstdio>

#include "app/console.h"
#include "app/console_lines.h"
#include "app/light_script.h"
#include "app/service_notify.h"
#include "app/settings.h"
#include "app/stop_signals.h"
#include "app/wiring.h"
#include "rpio/rpio.h"

namespace {

constexpr int64_t light_timer_off = -1;
constexpr int32_t no_light_level = -1;

// The sensor's typical accuracy, 1.2, in hundredths.
constexpr uint8_t als_accuracy = 120;
constexpr uint32_t sixteenths_to_lux_shift = 4;

const char* on_off(bool on)
{
    return on ? console_on : console_off;
}

}  // namespace

ControlLoop::ControlLoop(BH1750& als, IRPS& ps, const char* conf_path) : _als(als), _ps(ps), _conf_path(conf_path) {}

void ControlLoop::prepare()
{
    _ps.begin();
    _proximity = State<bool>(false);
    _light = State<bool>(false);
    _light_timer = light_timer_off;
    // The settings file is not read yet: this is the built-in cycle.
    _script_stamp = RPIO::millis() - light_ctrl_cycle;
    _anchor = *RPIO::clock();
}

void ControlLoop::cycle()
{
    // The cycle's own deadline stands for the time: no clock reading for it.
    notify_alive(_anchor);
    config(_conf_path);
    sense_motion();
    check_proximity();
    expire_light_timer();
    switch_light();
    // The cycle's lines come out before anything the script prints, as far
    // as the reader takes them.
    flush_console();
    run_script_when_due();
    RPIO::delay(cycle_period_ms, &_anchor, true);
}

void ControlLoop::sense_motion()
{
    if (RPIO::digitalRead(motion_pin) == 0) return;
    _light_level = no_light_level;
    if (_als.start(ONE_TIME_HIGH_RES2))
        _light_level = static_cast<int32_t>(_als.lux(als_accuracy) >> sixteenths_to_lux_shift);

    // A failed measurement counts as the level -1, dark for any threshold of 0 or more.
    if (_light_level < lux_threshold) {
        _light_timer = RPIO::millis();
        if (_light_level == no_light_level)
            fputs(console_pir_unmeasured, stdout);
        else
            printf(console_pir_dark_format, _light_level);
    } else {
        printf(console_pir_format, _light_level);
    }
}

void ControlLoop::check_proximity()
{
    if (_light_timer == light_timer_off) return;
    bool near;
    {
        // A stop during the burst would leave the carrier on the LED.
        StopSignalsHeld held;
        near = _ps.detect(proximity_code);
    }
    if (_proximity.update(near)) printf(console_proximity_format, on_off(_proximity.current()));
    if (_proximity.current()) _light_timer = RPIO::millis();
}

void ControlLoop::expire_light_timer()
{
    if (_light_timer != light_timer_off && RPIO::millis() - _light_timer >= static_cast<int64_t>(delay_light_off))
        _light_timer = light_timer_off;
}

void ControlLoop::switch_light()
{
    if (!_light.update(_light_timer != light_timer_off)) return;
    printf(console_light_format, on_off(_light.current()));
    RPIO::digitalWrite(light_pin, _light.current() ? HIGH : LOW);
    // Due in this same cycle, with the new state.
    _script_stamp = RPIO::millis() - light_ctrl_cycle;
}

void ControlLoop::run_script_when_due()
{
    if (RPIO::millis() - _script_stamp < static_cast<int64_t>(light_ctrl_cycle)) return;
    // Advanced by one cycle, not set to now, so that periodic runs keep their phase.
    _script_stamp += light_ctrl_cycle;
    control(_light.current());
}
