#include "sim/models/kernel/kernel_setup.h"

#include <cstring>

#include "sim/models/kernel/kernel_state.h"
#include "sim/room/world.h"

namespace sim {

namespace {

constexpr uint32_t ir_led_pin = 13;

// Made on first use: the scenario is started by a static initialiser, which
// may run before this file's own.
KernelSetup& current()
{
    static KernelSetup setup = default_kernel_setup();
    return setup;
}

}  // namespace

KernelSetup default_kernel_setup()
{
    KernelSetup setup{};
    setup.overlay_pin = ir_led_pin;
    return setup;
}

const KernelSetup& kernel_setup()
{
    return current();
}

DecoyDefault board_decoy(const BoardInfo& board)
{
    if (std::strcmp(board.name, "pi4b") == 0) return {"raspberrypi-exp-gpio", 8, 1};
    if (std::strcmp(board.name, "pi5") == 0) return {"gpio-brcmstb@107d508500", 32, 10};
    return {nullptr, 0, 0};
}

void kernel_models_reset(const KernelSetup& setup)
{
    current() = setup;
    gpio_cdev_reset(setup);
    pwm_sysfs_reset(setup);
}

}  // namespace sim
