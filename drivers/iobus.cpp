#include "drivers/iobus.h"

int IOBUS::write(int address, const uint8_t* data, size_t length)
{
    return writeAndRead(address, data, length, nullptr, 0);
}

int IOBUS::read(int address, uint8_t* buffer, size_t length)
{
    return writeAndRead(address, nullptr, 0, buffer, length);
}
