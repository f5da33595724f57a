// The light as the controller leaves it: GPIO21 an output driving high.
#pragma once

// Needs the registers mapped.
bool light_output_on();
