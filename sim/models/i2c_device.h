// A device on the simulated I2C bus. The adapter checks and traces each
// request and hands every message to the device attached at the message's
// address, as the kernel's I2C bus emulators do; a device that is not there, or
// that does not acknowledge, ends the request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class I2cDevice {
public:
    // One message at now (simulated ns): the bytes the master writes, or those
    // it reads into data. False when the device does not acknowledge.
    virtual bool write(const uint8_t* data, size_t length, int64_t now) = 0;
    virtual bool read(uint8_t* data, size_t length, int64_t now) = 0;

protected:
    // Devices live in the board's storage and are never destroyed through
    // the bus.
    ~I2cDevice() = default;
};

}  // namespace sim
