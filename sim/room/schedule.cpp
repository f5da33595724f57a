#include "sim/room/schedule.h"

#include "sim/models/kernel/gpio_cdev.h"
#include "sim/outputs/trace_control.h"
#include "sim/outputs/vcd.h"
#include "sim/room/command_client.h"
#include "sim/room/scenario.h"
#include "sim/room/script_time.h"
#include "sim/room/settings_file.h"
#include "sim/room/world.h"

namespace sim {

namespace {

const Scenario* active = nullptr;
size_t next_index = 0;
size_t stop_index = 0;  // the first `end`, or past the last statement
int64_t end_at = never;

void take_effect(const Scenario& scenario, const TimedStatement& statement)
{
    World& w = world();
    switch (statement.action) {
    case Action::lux: w.light_sensor.set_ambient(statement.lux); break;
    case Action::motion: set_motion_with_edges(statement.on, statement.at_ns); break;
    case Action::near: w.ir.set_near(statement.on); break;
    case Action::sensor: w.light_sensor.set_connected(statement.on); break;
    case Action::rx: w.ir.set_rx(statement.rx); break;
    case Action::settings: settings_write(scenario.pool + statement.text, statement.text_length); break;
    case Action::settings_touch: settings_touch(); break;
    case Action::settings_remove: settings_remove(); break;
    case Action::settings_rename: settings_rename(scenario.pool + statement.text, statement.text_length); break;
    case Action::settings_fifo: settings_fifo(); break;
    case Action::settings_dir: settings_dir(); break;
    case Action::settings_link: settings_link(scenario.pool + statement.text, statement.text_length); break;
    case Action::script_takes: script_time_set(statement.script); break;
    case Action::command: send_command(scenario.pool + statement.text, statement.text_length); break;
    case Action::end:
    case Action::none: break;
    }
}

}  // namespace

void schedule_clear()
{
    active = nullptr;
    next_index = 0;
    stop_index = 0;
    end_at = never;
}

void schedule_load(const Scenario& scenario)
{
    active = &scenario;
    next_index = 0;
    stop_index = scenario.timed_count;
    for (size_t i = 0; i < scenario.timed_count; ++i) {
        if (scenario.timed[i].action == Action::end) {
            stop_index = i;
            end_at = scenario.timed[i].at_ns;
            return;
        }
    }
    const int64_t last = scenario.timed_count > 0 ? scenario.timed[scenario.timed_count - 1].at_ns : 0;
    end_at = last + run_after_last_statement_ns;
}

int64_t schedule_next_ns()
{
    return next_index < stop_index ? active->timed[next_index].at_ns : never;
}

int64_t schedule_end_ns()
{
    return end_at;
}

void schedule_fire_next()
{
    const TimedStatement& statement = active->timed[next_index++];
    trace_text_at(statement.at_ns, "scenario", active->pool + statement.line, statement.line_length);
    take_effect(*active, statement);
    vcd_sample(statement.at_ns);
}

}  // namespace sim
