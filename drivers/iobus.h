// IOBUS: the byte bus through which a device driver talks to a device at a bus
// address. One transfer is a write, a read, or a write followed by a read.
#pragma once

#include <cstddef>
#include <cstdint>

class IOBUS {
public:
    // Sends the write half, then receives the read half, both at address. A
    // half is empty when its pointer is null or its length is 0. -1 with errno
    // on failure; any other value is success.
    virtual int writeAndRead(int address, const uint8_t* wdata, size_t wlen, uint8_t* rbuf, size_t rlen) = 0;

    int write(int address, const uint8_t* data, size_t length);
    int read(int address, uint8_t* buffer, size_t length);

protected:
    // Owners hold and destroy the concrete bus, never through an IOBUS.
    ~IOBUS() = default;
};
