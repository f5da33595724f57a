#include "drivers/twi.h"

#include <fcntl.h>
#include <linux/i2c.h>
#include <linux/i2c-dev.h>

#include "platform/platform.h"

namespace {

// Addresses above the 7-bit range can only go out as ten-bit addresses.
constexpr uint32_t MAX_SEVEN_BIT_ADDRESS = 0x7F;
constexpr uint32_t TEN_BIT_ADDRESS_MASK = 0x3FF;
// A write half and a read half.
constexpr int MAX_MESSAGES = 2;

}  // namespace

TWI::~TWI()
{
    end();
}

int TWI::begin(const char* device, bool ten_bit)
{
    end();
    _flags = ten_bit ? I2C_M_TEN : 0;
    _fd = platform::open(device, O_RDWR);
    return _fd;
}

void TWI::end()
{
    if (_fd == -1) return;
    platform::close(_fd);
    _fd = -1;
}

int TWI::functions(unsigned long* funcs)
{
    return platform::ioctl(_fd, I2C_FUNCS, funcs);
}

int TWI::writeAndRead(int address, const uint8_t* wdata, size_t wlen, uint8_t* rbuf, size_t rlen)
{
    uint16_t flags = _flags;
    uint32_t addr = static_cast<uint32_t>(address);
    if ((flags & I2C_M_TEN) != 0 || addr > MAX_SEVEN_BIT_ADDRESS) {
        flags |= I2C_M_TEN;
        addr &= TEN_BIT_ADDRESS_MASK;
    }

    i2c_msg msgs[MAX_MESSAGES] = {};
    uint32_t count = 0;
    // The kernel takes a non-const buffer for both directions; it only reads
    // the buffer of a write message.
    if (wdata != nullptr && wlen != 0)
        msgs[count++] = {static_cast<uint16_t>(addr), flags, static_cast<uint16_t>(wlen), const_cast<uint8_t*>(wdata)};
    if (rbuf != nullptr && rlen != 0)
        msgs[count++] = {static_cast<uint16_t>(addr), static_cast<uint16_t>(flags | I2C_M_RD),
                         static_cast<uint16_t>(rlen), rbuf};

    // Issued even with no message: the caller gets the kernel's own answer.
    i2c_rdwr_ioctl_data request = {msgs, count};
    return platform::ioctl(_fd, I2C_RDWR, &request);
}
