// The simulated I2C adapter behind every simulated i2c-dev node.
#pragma once

#include <cstdint>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

namespace sim {

// Carries out an I2C_RDWR request: 1 to 42 messages, each traced; the sensor at
// 0x23 answers. Returns the number of messages, or -1 with errno (EINVAL for a
// bad count, EREMOTEIO when a message is not acknowledged).
int i2c_rdwr(i2c_rdwr_ioctl_data* request);

}  // namespace sim

namespace sim {

// What the adapter received in its last I2C_RDWR request, for tests.
struct I2cMessageRecord {
    uint16_t addr;
    uint16_t flags;
    uint16_t len;
};
struct I2cRequestRecord {
    uint32_t nmsgs;  // as requested, even when refused
    I2cMessageRecord msgs[42];
};
const I2cRequestRecord& last_i2c_request();

}  // namespace sim
