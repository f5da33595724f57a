// The control loop: motion in the dark switches the light on, someone close
// keeps it on, and it goes off a settable time after the last trigger. One
// cycle every 300 ms on an anchored grid.
#pragma once

#include <cstdint>
#include <ctime>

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
    // One cycle, ending with the sleep to its deadline.
    void cycle();

private:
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
};
