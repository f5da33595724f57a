// TWI: the I2C bus over the Linux i2c-dev character device. Every transfer is
// one combined I2C_RDWR request, so a write and the read behind it reach the
// device with a repeated start and no other master can come between them.
#pragma once

#include <cstdint>

#include "drivers/iobus.h"

class TWI : public IOBUS {
public:
    TWI() = default;
    virtual ~TWI();

    // Opens the device read-write, closing a bus opened before. Returns the
    // descriptor, or -1 with errno from open.
    int begin(const char* device, bool ten_bit);
    void end();
    // What the adapter can do (I2C_FUNCS): 0, or -1 with errno, as ioctl.
    int functions(unsigned long* funcs);

    int writeAndRead(int address, const uint8_t* wdata, size_t wlen, uint8_t* rbuf, size_t rlen) override;

private:
    int32_t _fd = -1;     // -1: closed; any other value is a held descriptor
    uint16_t _flags = 0;  // message flags of every message: 0 or I2C_M_TEN
};
