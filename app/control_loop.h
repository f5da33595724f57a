// The control loop: motion in the dark switches the light on, someone close
// keeps it on, and it goes off a settable time after the last trigger. One
// cycle every 300 ms on an anchored grid.
#pragma once

#include <cstdint>
#include <ctime>

#include "app/command_server.h"
#include "app/state.h"
#include "drivers/bh1750.h"
#include "drivers/irps.h"

class ControlLoop {
public:
    static constexpr int64_t cycle_period_ms = 300;
    // The proximity burst's code. It reads the same in both bit orders, as the
    // burst's echo comes back reversed.
    static constexpr uint8_t proximity_code = 0xA5;

    ControlLoop(BH1750& als, IRPS& ps, const char* conf_path);

    // Starts the proximity carrier and sets the loop state; once, before the
    // first cycle.
    void prepare();
    // Opens the command socket for the program path (commands.md); once,
    // after prepare. Without it the loop runs as before.
    void open_commands(const char* program, const char* runtime_directory);
    // One cycle, ending with the sleep to its deadline.
    void cycle();

    // A command switches the light at most once in this time, however many
    // come: the relay's wear. The automation's own switching is not limited.
    static constexpr int64_t command_switch_interval_ms = 1000;

private:
    void take_commands();
    void apply_command(Command command, int64_t now);
    void apply_now(Command command, int64_t now);
    void answer_commands();
    void end_hold_when_quiet();
    void sense_motion();
    void check_proximity();
    void expire_light_timer();
    void switch_light();
    void run_script_when_due();

    BH1750& _als;
    IRPS& _ps;
    const char* _conf_path;

    int64_t _light_timer = -1;  // ms of the last restart; -1: the light is due off
    State<bool> _proximity{false};
    State<bool> _light{false};
    int64_t _script_stamp = 0;  // the script runs light_ctrl_cycle after it
    timespec _anchor = {};      // deadline of the current cycle
    int32_t _light_level = -1;  // whole lux of this cycle's measurement; -1: failed

    // What commands set; nothing of it outlives the process.
    CommandServer _commands;
    bool _automatic = true;       // false: motion and presence switch nothing
    bool _hold = false;           // "off" holds the light off while the room is not quiet
    int64_t _hold_since = 0;      // ms of the "off" or of the last PIR line since
    bool _have_deferred = false;  // a light command waits for the relay's interval
    Command _deferred = Command::status;
    bool _command_switched = false;  // a command has switched the light once
    int64_t _command_switch_ms = 0;  // when it last did
    bool _answers_due = false;       // commands were taken in this cycle
};
