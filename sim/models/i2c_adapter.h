// The simulated I2C adapter behind every simulated i2c-dev node, and the
// devices attached to it by address.
#pragma once

#include <cstdint>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "sim/models/i2c_device.h"

namespace sim {

// The bus: which device answers at which 7-bit address. A 10-bit address
// reaches none of them.
class I2cAdapter {
public:
    static constexpr int max_devices = 8;

    void reset();  // nothing attached
    // False when the address is not a 7-bit one, is taken, or the bus is full.
    bool attach(uint16_t address, I2cDevice* device);
    // The device at a 7-bit address, or nullptr when none is attached there.
    I2cDevice* device_at(uint16_t address) const;

private:
    struct Attachment {
        uint16_t address;
        I2cDevice* device;
    };
    Attachment _attached[max_devices];
    int _count;
};

// Carries out an I2C_RDWR request on the board's adapter: 1 to
// I2C_RDWR_IOCTL_MAX_MSGS messages, each traced; each goes to the device at its
// address. Returns the number of messages, or -1 with errno (EINVAL for a bad
// count, EREMOTEIO when a message is not acknowledged).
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
    I2cMessageRecord msgs[I2C_RDWR_IOCTL_MAX_MSGS];
};
const I2cRequestRecord& last_i2c_request();

}  // namespace sim
