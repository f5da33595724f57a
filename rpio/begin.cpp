// Start-up of RPIO: the mapping, the board type, the GPIO controller and the
// clock frequencies.
#include <fcntl.h>
#include <linux/gpio.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/conventions.h"
#include "platform/platform.h"
#include "rpio/backend.h"
#include "rpio/clock_manager_registers.h"
#include "rpio/kernel_way.h"
#include "rpio/registers.h"
#include "rpio/rpio.h"
#include "rpio/rpio_state.h"

namespace {

const char* const GPIO_CHIP_DEVICE = "/dev/gpiochip0";
const char* const BCM2835_LABEL = "pinctrl-bcm2835";
const char* const BCM2711_LABEL = "pinctrl-bcm2711";
constexpr int32_t CHIP_BCM2835 = 0;
constexpr int32_t CHIP_BCM2711 = 1;
constexpr int32_t CHIP_UNKNOWN = -1;

static_assert(GPIO_GET_CHIPINFO_IOCTL == 0x8044B401, "gpiochip_info is 68 bytes");

// The Pi 1 to 3 crystal; every other board has the BCM2711's, with a faster PLLD.
constexpr uint32_t XOSC_BCM2835_HZ = 19200000;
constexpr uint32_t PLLD_BCM2835_HZ = 500000000;
constexpr uint32_t PLLD_BCM2711_HZ = 750000000;

// Board types above this one carry a BCM2711, except the Zero 2 W.
constexpr uint32_t LAST_BCM2835_FAMILY_MODEL_TYPE = 16;
constexpr uint32_t ZERO_2_W_MODEL_TYPE = 18;

// The system timer runs at 1 MHz, divided from the oscillator by CM_TIMERDIV
// (12.12 fixed point): the oscillator is that divisor / 4096 MHz, rounded to
// 10 kHz.
uint32_t oscillator_from_timer_divisor(uint32_t divisor)
{
    return ((divisor + 1) * 100 / 4096) * 10000;
}

int32_t fallback_chip(uint32_t model_type)
{
    const bool bcm2711 = model_type > LAST_BCM2835_FAMILY_MODEL_TYPE && model_type != ZERO_2_W_MODEL_TYPE;
    return bcm2711 ? CHIP_BCM2711 : CHIP_BCM2835;
}

bool label_is(const gpiochip_info& info, const char* label)
{
    return std::strncmp(info.label, label, sizeof info.label) == 0;
}

}  // namespace

namespace RPIO {

int32_t getGpioChipType()
{
    const platform::Descriptor fd(platform::open(GPIO_CHIP_DEVICE, O_RDONLY));
    gpiochip_info info = {};
    if (fd.get() < 0 || platform::ioctl(fd.get(), GPIO_GET_CHIPINFO_IOCTL, &info) < 0) return CHIP_UNKNOWN;

    // Only the label tells the controller; the chip name is just its place.
    int32_t chip = CHIP_UNKNOWN;
    if (label_is(info, BCM2835_LABEL)) chip = CHIP_BCM2835;
    if (label_is(info, BCM2711_LABEL)) chip = CHIP_BCM2711;
    if (chip != CHIP_UNKNOWN) _gpio_pins = info.lines;
    return chip;
}

int32_t begin(uint32_t xosc_freq, uint32_t plld_freq, uint32_t gpio_chip)
{
    switch (chosenBackend()) {
    case Backend::registers: break;
    case Backend::kernel: return beginKernelWay();
    case Backend::invalid: errno = EINVAL; return -1;
    }
    return beginRegisters(xosc_freq, plld_freq, gpio_chip);
}

int32_t beginRegisters(uint32_t xosc_freq, uint32_t plld_freq, uint32_t gpio_chip)
{
    if (setupPeripheral() < 0) return -1;

    _model_type = static_cast<uint32_t>(bcm_host_get_model_type());
    const int32_t detected = getGpioChipType();

    int32_t fallback;
    if (xosc_freq != 0) {
        _xosc_freq = xosc_freq;
        _plld_freq = plld_freq;
        fallback = static_cast<int32_t>(gpio_chip);
    } else {
        const uint32_t divisor = platform::read32(regAt(_cm_reg, CM_TIMERDIV)) & CM_DIV_MASK;
        _xosc_freq = oscillator_from_timer_divisor(divisor);
        _plld_freq = _xosc_freq == XOSC_BCM2835_HZ ? PLLD_BCM2835_HZ : PLLD_BCM2711_HZ;
        fallback = fallback_chip(_model_type);
    }
    _gpio_chip = detected >= 0 ? detected : fallback;
    return static_cast<int32_t>(_model_type);
}

}  // namespace RPIO
