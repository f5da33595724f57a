#include "app/control_loop.h"

#include <poll.h>

#include <cstdio>

#include "app/console.h"
#include "app/command_protocol.h"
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

const char* status_word(bool on)
{
    return on ? console_status_on : console_status_off;
}

size_t fill_commands(pollfd* fds, size_t capacity, void* server)
{
    return static_cast<const CommandServer*>(server)->fill(fds, capacity);
}

void serve_commands(const pollfd* fds, size_t count, void* server)
{
    static_cast<CommandServer*>(server)->serve(fds, count, RPIO::millis());
}

}  // namespace

ControlLoop::ControlLoop(BH1750& als, IRPS& ps, const char* conf_path) : _als(als), _ps(ps), _conf_path(conf_path) {}

void ControlLoop::prepare()
{
    _ps.begin();
    // Through the kernel's drivers the motion line's edges tell its level, so
    // that an idle cycle reads no line: its sleep takes them as they come.
    RPIO::followEdges(motion_pin);
    _proximity = State<bool>(false);
    _light = State<bool>(false);
    _light_timer = light_timer_off;
    // The settings file is not read yet: this is the built-in cycle.
    _script_stamp = RPIO::millis() - light_ctrl_cycle;
    _anchor = *RPIO::clock();
}

void ControlLoop::open_commands(const char* program, const char* runtime_directory)
{
    _commands.open(program, runtime_directory);
}

void ControlLoop::cycle()
{
    // The cycle's own deadline stands for the time: no clock reading for it.
    notify_alive(_anchor);
    config(_conf_path);
    take_commands();
    sense_motion();
    check_proximity();
    expire_light_timer();
    switch_light();
    answer_commands();
    // The cycle's lines come out before anything the script prints, as far
    // as the reader takes them.
    flush_console();
    run_script_when_due();
    RPIO::delayServing(cycle_period_ms, &_anchor, RPIO::DelayService{fill_commands, serve_commands, &_commands});
}

// An idle cycle reads no clock for the commands: there is nothing to take.
void ControlLoop::take_commands()
{
    _answers_due = false;
    if (_commands.idle() && !_have_deferred) return;
    const int64_t now = RPIO::millis();
    Command taken[CommandServer::max_clients];
    const size_t count = _commands.take(taken, CommandServer::max_clients, now);
    _answers_due = count > 0;
    for (size_t i = 0; i < count; ++i) apply_command(taken[i], now);
    if (_have_deferred && now - _command_switch_ms >= command_switch_interval_ms) {
        _have_deferred = false;
        apply_now(_deferred, now);
    }
}

// A light command that would switch the relay again within its interval
// waits for it; a later light command takes its place.
void ControlLoop::apply_command(Command command, int64_t now)
{
    if (command == Command::status) return;
    if (command == Command::on || command == Command::off) {
        // The light as the commands before this one in the cycle leave it.
        const bool switches = (command == Command::on) != (_light_timer != light_timer_off);
        if (switches && _command_switched && now - _command_switch_ms < command_switch_interval_ms) {
            _deferred = command;
            _have_deferred = true;
            return;
        }
        _have_deferred = false;
    }
    apply_now(command, now);
}

// "on" is a trigger as motion in the dark is, and ends a hold; "off" starts
// one. Without the automation the light keeps what the commands set, and
// "auto on" starts the off delay of a light that is on.
void ControlLoop::apply_now(Command command, int64_t now)
{
    const bool was_on = _light_timer != light_timer_off;
    const bool was_automatic = _automatic;
    const bool was_held = _hold;
    switch (command) {
    case Command::on:
        _light_timer = now;
        _hold = false;
        break;
    case Command::off:
        _light_timer = light_timer_off;
        _hold = true;
        _hold_since = now;
        break;
    case Command::auto_off: _automatic = false; break;
    case Command::auto_on:
        if (!_automatic && _light_timer != light_timer_off) _light_timer = now;
        _automatic = true;
        break;
    case Command::status: break;
    }
    const bool is_on = _light_timer != light_timer_off;
    if (is_on != was_on) {
        _command_switched = true;
        _command_switch_ms = now;
    }
    if (is_on != was_on || _automatic != was_automatic || _hold != was_held)
        printf(console_command_format, command_words(command));
}

// After the cycle's decisions, so that a status tells what the cycle did.
void ControlLoop::answer_commands()
{
    if (!_answers_due) return;
    char status[max_reply];
    snprintf(status, sizeof status, console_status_line_format, status_word(_light.current()), status_word(_automatic),
             status_word(_hold));
    _commands.answer(status);
}

void ControlLoop::end_hold_when_quiet()
{
    if (!_hold || RPIO::millis() - _hold_since < static_cast<int64_t>(delay_light_off)) return;
    _hold = false;
    fputs(console_hold_over, stdout);
}

// Every PIR line restarts a hold's quiet time; while the light is held off
// or the automation paused, motion in the dark restarts no timer.
void ControlLoop::sense_motion()
{
    if (RPIO::digitalRead(motion_pin) == 0) {
        end_hold_when_quiet();
        return;
    }
    _light_level = no_light_level;
    if (_als.start(ONE_TIME_HIGH_RES2))
        _light_level = static_cast<int32_t>(_als.lux(als_accuracy) >> sixteenths_to_lux_shift);
    if (_hold) _hold_since = RPIO::millis();

    // A failed measurement counts as the level -1, dark for any threshold of 0 or more.
    if (_light_level < lux_threshold) {
        if (_automatic && !_hold) _light_timer = RPIO::millis();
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
    if (_light_timer == light_timer_off || !_automatic) return;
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
    if (_automatic && _light_timer != light_timer_off &&
        RPIO::millis() - _light_timer >= static_cast<int64_t>(delay_light_off))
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
