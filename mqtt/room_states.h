// The states of the device's entities, as the console lines tell them, and
// which of them changed since they were last taken for publishing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mqtt/console_line.h"
#include "mqtt/controller_status.h"
#include "mqtt/entities.h"

// Motion is on at a PIR line and off once this long passes without one: the
// controller writes a PIR line in every 300 ms cycle while the sensor sees
// motion.
constexpr int64_t motion_hold_ms = 1000;

// A state's payload; empty while not known.
struct EntityState {
    std::string payload;
    bool changed = false;
};

class RoomStates {
public:
    // One console line. seen_ms: when the controller wrote it, on the
    // monotonic clock in ms, or no_time for a line of an earlier boot;
    // wall_us: the same on the real-time clock, in µs since 1970, for the
    // script failure's time.
    static constexpr int64_t no_time = INT64_MIN;
    void apply(std::string_view line, int64_t seen_ms, int64_t now_ms, int64_t wall_us);
    // The controller's answer to "status": the light and "Automatic", both
    // marked as changed, so that they are published even when they are what
    // the hub was told last.
    void apply_status(const ControllerStatus& status);

    // Motion goes off motion_hold_ms after the last PIR line.
    void tick(int64_t now_ms);
    // When tick has something to do next, or INT64_MAX.
    int64_t next_tick_ms() const;

    const EntityState& state(Entity entity) const { return _states[static_cast<int>(entity)]; }
    // Marks every known state as changed, for a new connection.
    void mark_all_changed();
    // Takes the change mark of entity; true when it had one.
    bool take_change(Entity entity);

private:
    void set(Entity entity, std::string payload);

    EntityState _states[entity_count];
    int64_t _last_motion_ms = no_time;
};

// An ISO 8601 time in UTC from µs since 1970: "2026-12-18T23:59:01+00:00".
std::string iso_time(int64_t wall_us);
