// A week in a room, as a scenario: day and night light, visits with motion
// and with someone sitting close, and the faults of a long run (the light
// sensor unplugged for a while, the receiver stuck, the settings file edited,
// touched, removed, replaced by a FIFO, a folder or a link to a device, and
// written again). The same seed gives the same text on every machine.
#pragma once

#include <cstdint>
#include <string>

namespace e2e {

constexpr int week_seconds = 7 * 24 * 3600;

// Settings texts of the week keep this script cycle, in seconds.
constexpr int week_script_cycle_s = 60;

std::string week_scenario(uint32_t seed);

}  // namespace e2e
