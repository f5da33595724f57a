// The light as the controller leaves it: GPIO21 an output driving high.
#pragma once

struct CheckContext;

// Whether GPIO21's state can be told: the registers are mapped, or the
// kernel's drivers gave it.
bool light_state_known(const CheckContext& context);
// Needs light_state_known.
bool light_output_on(const CheckContext& context);
