// Scenario files: the board statements, then the timed statements, parsed into
// fixed-size storage so that a run allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/models/ir_model.h"
#include "sim/models/kernel/kernel_setup.h"
#include "sim/platform/devices.h"
#include "sim/room/board.h"
#include "sim/room/script_time.h"
#include "sim/room/sim_clock.h"
#include "sim/room/world.h"

namespace sim {

// Limits of the fixed storage; a scenario beyond them is refused. They hold a
// generated week of events and settings texts of a few MiB.
constexpr size_t max_timed_statements = 1 << 18;
constexpr size_t max_scenario_file = 16 << 20;
constexpr size_t max_settings_text = 2 << 20;  // after its escapes are undone
// A settings text at its limit fits a line even when every character is escaped.
constexpr size_t max_scenario_line = 2 * max_settings_text + 256;
// Each statement's line and text: never more than twice the file.
constexpr size_t scenario_pool_size = 2 * max_scenario_file;
constexpr size_t gpiochip_label_size = sizeof(GpiochipModel::label);
constexpr int64_t run_after_last_statement_ns = 60000000000LL;

enum class Action {
    lux,
    motion,
    near,
    sensor,
    rx,
    settings,
    settings_touch,
    settings_remove,
    settings_rename,
    settings_fifo,
    settings_dir,
    settings_link,
    script_takes,
    command,
    end,
    none  // a board statement's row in the table of statements: nothing timed
};

struct TimedStatement {
    int64_t at_ns;
    Action action;
    bool on;            // motion, near, sensor
    RxMode rx;          // rx
    double lux;         // lux
    ScriptTime script;  // script_takes
    uint32_t text;      // settings, settings-rename: the file's contents, unescaped, in
                        // the pool; settings-link: the link's target; command: its words
    uint32_t text_length;
    uint32_t line;  // what its `scenario` line shows: the words after T
    uint32_t line_length;
};

struct Scenario {
    const BoardInfo* board;

    bool gpiochip_given;
    bool gpiochip_present;
    char gpiochip_label[gpiochip_label_size];
    uint32_t gpiochip_lines;
    KernelSetup kernel;  // the kernel's GPIO and PWM drivers

    bool mem_denied;
    int mem_map_fail;
    bool mem_locked_down;
    int mem_map_denied;

    // What other users of the hardware left at reset.
    int8_t pin_function[GpioModel::pins];  // -1: an input, as every pin at reset
    bool pwm_clock_given;
    uint32_t pwm_clock_src, pwm_clock_div, pwm_clock_mash;
    uint8_t sensor_address;

    int extra_i2c_count;
    char extra_i2c_paths[max_i2c_nodes - 1][max_path];

    double lamp_lux;

    bool clock_given;
    ClockMode clock;

    int64_t uptime_ns;  // the monotonic clock's reading at time 0
    ScriptTime script;

    size_t timed_count;
    TimedStatement timed[max_timed_statements];

    size_t pool_used;
    char pool[scenario_pool_size];
};

struct ScenarioError {
    int line;  // from 1
    char reason[160];
};

// The built-in demonstration scenario, the same text as examples/evening.scn.
extern const char demonstration_scenario[];

// Parses a whole scenario text. False with the first error's line and reason.
bool parse_scenario(const char* text, size_t length, Scenario* scenario, ScenarioError* error);

// A fresh board as the scenario describes it, the clock in the given mode (a
// fast clock at 0; a real one keeps time 0 at the start of the process),
// its timed statements scheduled and those at time 0 in effect.
void start_scenario(const Scenario& scenario, ClockMode mode);

}  // namespace sim
