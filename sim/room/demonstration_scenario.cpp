#include "sim/room/scenario.h"

namespace sim {

// Dusk at 5 lx; someone walks in at 2 s and sits close to the sensor until
// 70 s; the light goes off 30 s after the last echo; at 120 s the room is
// bright and someone walks through without the light coming on.
const char demonstration_scenario[] =
    "board pi4b\n"
    "lamp 200\n"
    "at 0 lux 5\n"
    "at 2 motion on\n"
    "at 3 near on\n"
    "at 3.5 motion off\n"
    "at 70 near off\n"
    "at 120 lux 300\n"
    "at 120 motion on\n"
    "at 122 motion off\n"
    "at 150 end\n";

}  // namespace sim
