#include "mqtt/room_states.h"

#include <ctime>

#include "mqtt/json_text.h"

namespace {

const char* on_off(bool on)
{
    return on ? payload_on : payload_off;
}

}  // namespace

std::string iso_time(int64_t wall_us)
{
    const time_t seconds = static_cast<time_t>(wall_us / 1000000);
    tm utc = {};
    gmtime_r(&seconds, &utc);
    char text[64];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

void RoomStates::set(Entity entity, std::string payload)
{
    EntityState& state = _states[static_cast<int>(entity)];
    if (state.payload == payload) return;
    state.payload = std::move(payload);
    state.changed = true;
}

void RoomStates::apply(std::string_view line, int64_t seen_ms, int64_t now_ms, int64_t wall_us)
{
    const ConsoleLine read = read_console_line(line);
    switch (read.kind) {
    case ConsoleKind::none: return;
    case ConsoleKind::motion:
        // -1 is what the controller writes for a failed measurement when the
        // threshold is below 0: unknown too, never a level.
        set(Entity::light_level, read.measured && read.number >= 0 ? std::to_string(read.number) : "None");
        // A line from long ago says nothing of motion now.
        if (seen_ms != no_time && now_ms - seen_ms < motion_hold_ms) {
            _last_motion_ms = seen_ms;
            set(Entity::motion, "ON");
        } else if (state(Entity::motion).payload.empty()) {
            set(Entity::motion, "OFF");
        }
        return;
    case ConsoleKind::proximity: set(Entity::someone_close, on_off(read.on)); return;
    case ConsoleKind::light: set(Entity::light, on_off(read.on)); return;
    case ConsoleKind::command:
        // "on" and "off" give a LIGHT line of their own when they switch.
        if (read.command == Command::auto_on || read.command == Command::auto_off)
            set(Entity::automatic, on_off(read.command == Command::auto_on));
        return;
    case ConsoleKind::lux_threshold: set(Entity::lux_threshold, std::to_string(read.number)); return;
    case ConsoleKind::delay_light_off: set(Entity::delay_light_off, std::to_string(read.number)); return;
    case ConsoleKind::light_ctrl_cycle: set(Entity::light_ctrl_cycle, std::to_string(read.number)); return;
    case ConsoleKind::script_failure: {
        std::string payload = "{\"time\":";
        append_json_string(payload, iso_time(wall_us));
        payload += ",\"line\":";
        append_json_string(payload, line);
        payload += ",\"status\":" + std::to_string(read.number) + "}";
        set(Entity::script_failure, std::move(payload));
        return;
    }
    }
}

void RoomStates::apply_status(const ControllerStatus& status)
{
    set(Entity::light, on_off(status.light_on));
    set(Entity::automatic, on_off(status.automatic));
    _states[static_cast<int>(Entity::light)].changed = true;
    _states[static_cast<int>(Entity::automatic)].changed = true;
}

void RoomStates::tick(int64_t now_ms)
{
    if (_last_motion_ms != no_time && now_ms - _last_motion_ms >= motion_hold_ms) {
        _last_motion_ms = no_time;
        set(Entity::motion, "OFF");
    }
}

int64_t RoomStates::next_tick_ms() const
{
    return _last_motion_ms == no_time ? INT64_MAX : _last_motion_ms + motion_hold_ms;
}

void RoomStates::mark_all_changed()
{
    for (EntityState& state : _states) state.changed = !state.payload.empty();
}

bool RoomStates::take_change(Entity entity)
{
    EntityState& state = _states[static_cast<int>(entity)];
    const bool changed = state.changed;
    state.changed = false;
    return changed;
}
