// The checks of halvory-check, in the order they run. Each writes its one
// report line and the lines of what to do, and notes in the context what later
// checks rely on.
#pragma once

#include "check/kernel_way_state.h"
#include "check/options.h"
#include "check/report.h"

struct CheckContext {
    const CheckOptions& options;
    Report& report;
    bool board_supported = false;     // a board with the blocks the controller maps
    bool registers = false;           // the GPIO, clock-manager and PWM blocks are mapped
    bool controller_running = false;  // only checks that change nothing may run
    long controller_pid = 0;          // the running controller's process, 0 when not known
    bool controller_unit = false;     // halvory.service is active
    const char* way_source = "";      // where HALVORY_BACKEND came from (take_service_way)
    KernelWay kernel{};               // what the kernel-driver checks found
};

// Whether a controller runs, before any check that could touch its pins: a
// halvory process, the active unit, or the controller's lock held. Reported
// later by check_controller; the kernel's lines may tell more (check_lines).
void find_controller(CheckContext& context);
void check_board(CheckContext& context);
// The way the controller would drive the pins, as it chooses it; with the
// kernel's drivers, their GPIO chip, the controller's lines and the IR
// carrier's PWM channel. False when the way is the registers, whose check
// follows.
bool check_way(CheckContext& context);
void check_gpio_chip(CheckContext& context);
void check_lines(CheckContext& context);
void check_pwm(CheckContext& context);
void check_registers(CheckContext& context);
void check_controller(CheckContext& context);
void check_pins(CheckContext& context);
void check_sensor(CheckContext& context);
void check_motion(CheckContext& context);
void check_proximity(CheckContext& context);
void check_settings(CheckContext& context);
void check_light(CheckContext& context);
void check_script(CheckContext& context);
void check_commands(CheckContext& context);

// The line of a check that could not be made, and what would let it run.
void report_not_checked(CheckContext& context, const char* name, const char* what);
// "held by the running controller, pid N, not tested" (without the pid when
// it is not known), for a line or pin of the running controller, into text.
void held_by_controller(const CheckContext& context, char* text, unsigned long size);
