// Our stand-in for the Raspberry Pi host support library's two board queries,
// built when that library is not installed (current Raspberry Pi OS releases
// no longer ship it). Both read the running system's own device tree.
#include "platform/pi/bcm_host_reader.h"
#include "platform/platform.h"

namespace {
constexpr char REAL_ROOT[] = "";
}

extern "C" unsigned bcm_host_get_peripheral_address(void)
{
    return bcm_host_read_peripheral_address(REAL_ROOT);
}

extern "C" int bcm_host_get_model_type(void)
{
    return bcm_host_read_model_type(REAL_ROOT);
}
