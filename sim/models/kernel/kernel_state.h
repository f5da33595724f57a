// What the simulated kernel's models share: the scenario's setup and the
// board's own chips.
#pragma once

#include <cstdint>

#include "sim/models/kernel/kernel_setup.h"
#include "sim/room/board.h"

namespace sim {

// The setup as the last reset of the kernel's models took it.
const KernelSetup& kernel_setup();

// The GPIO chip that a board has beside its pins' chip (the Pi 4's firmware
// expander, the Pi 5's brcmstb bank); label nullptr for none.
struct DecoyDefault {
    const char* label;
    uint32_t lines;
    uint32_t number;
};
DecoyDefault board_decoy(const BoardInfo& board);

void gpio_cdev_reset(const KernelSetup& setup);
void pwm_sysfs_reset(const KernelSetup& setup);

}  // namespace sim
