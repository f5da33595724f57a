// The board's signals as a Value Change Dump (IEEE 1364), in microseconds of
// simulated time, for waveform viewers: one-bit signals for the pins, the
// room and the script, and the light at the sensor as a real variable.
//
//   motion          GPIO10's level: the PIR sensor's output
//   light           GPIO21 an output driving high: the light is on
//   receiver        GPIO6's level: low while the receiver sees the carrier
//   ir_led_lit      the IR LED lit: GPIO13 in ALT0 with a 36 to 40 kHz carrier
//   gpio13_output   GPIO13 a plain output (function 1), off the carrier
//   near            someone close, as the scenario says
//   sensor_present  the BH1750 acknowledges
//   script_running  the light script runs
//   lux_seen        the light at the sensor: ambient, and the lamp while on
#pragma once

#include <cstdint>

namespace sim {

// Creates the dump with its header and the signals' values at now; false with
// errno set when the file cannot be created. Without it every call below does
// nothing. What is still buffered is written when the process exits.
bool vcd_open(const char* path);

// The board may have changed at t (simulated ns): records the signals that did.
// Called after every register store, scenario statement and script start or
// end. Times never go back in the dump: an earlier t counts as the last one.
void vcd_sample(int64_t t);

// Writes out what is buffered, so that the file is whole up to now.
void vcd_flush();

// The run ends at t: the last changes, the end time, and everything written.
void vcd_finish(int64_t t);

// Whether the light script runs: set before it starts, cleared after it ends.
void vcd_script_running(bool running, int64_t t);

}  // namespace sim
