// The I2C adapter behind the simulated i2c-dev nodes. It checks a combined
// request as i2c-dev does before anything goes on the bus, then sends the
// messages in order; the first one that no device acknowledges ends the
// request, and the messages before it stay done.
#include "sim/models/i2c_adapter.h"

#include <cerrno>
#include <cstdio>

#include "sim/outputs/trace.h"
#include "sim/room/sim_clock.h"
#include "sim/room/world.h"

namespace sim {

namespace {

// i2c-dev's limits on one request.
constexpr uint32_t max_messages = I2C_RDWR_IOCTL_MAX_MSGS;
constexpr uint16_t max_message_bytes = 8192;

// " 0xNN" for every byte of the longest message.
constexpr size_t chars_per_byte = 5;
char byte_text[max_message_bytes * chars_per_byte + 1];

I2cRequestRecord last_request;

const char* errno_name(int error)
{
    switch (error) {
    case EINVAL: return "EINVAL";
    case EFAULT: return "EFAULT";
    default: return "EIO";
    }
}

int refuse(int error)
{
    trace("i2c error %s", errno_name(error));
    errno = error;
    return -1;
}

void record(const i2c_rdwr_ioctl_data& request, bool messages_readable)
{
    last_request = I2cRequestRecord{};
    last_request.nmsgs = request.nmsgs;
    if (!messages_readable) {
        return;
    }
    for (uint32_t i = 0; i < request.nmsgs; ++i) {
        const i2c_msg& msg = request.msgs[i];
        last_request.msgs[i] = I2cMessageRecord{msg.addr, msg.flags, msg.len};
    }
}

// The check i2c-dev makes of every message before it starts the transfer.
int message_error(const i2c_msg& msg)
{
    if (msg.len > max_message_bytes) {
        return EINVAL;
    }
    if (msg.buf == nullptr && msg.len > 0) {
        return EFAULT;
    }
    return 0;
}

bool ten_bit(const i2c_msg& msg)
{
    return (msg.flags & I2C_M_TEN) != 0;
}

bool reading(const i2c_msg& msg)
{
    return (msg.flags & I2C_M_RD) != 0;
}

// A 10-bit address is another address space, where no device is attached.
bool transfer(const i2c_msg& msg, int64_t now)
{
    if (ten_bit(msg)) {
        return false;
    }
    I2cDevice* device = world().i2c.device_at(msg.addr);
    if (device == nullptr) {
        return false;
    }
    if (reading(msg)) {
        return device->read(msg.buf, msg.len, now);
    }
    return device->write(msg.buf, msg.len, now);
}

const char* format_bytes(const i2c_msg& msg)
{
    for (uint16_t i = 0; i < msg.len; ++i) {
        std::snprintf(byte_text + i * chars_per_byte, chars_per_byte + 1, " 0x%02x", msg.buf[i]);
    }
    byte_text[msg.len * chars_per_byte] = '\0';
    return byte_text;
}

}  // namespace

void I2cAdapter::reset()
{
    _count = 0;
}

bool I2cAdapter::attach(uint16_t address, I2cDevice* device)
{
    constexpr uint16_t highest_7bit_address = 0x7f;
    if (address > highest_7bit_address || device == nullptr || _count == max_devices || device_at(address) != nullptr) {
        return false;
    }
    _attached[_count++] = Attachment{address, device};
    return true;
}

I2cDevice* I2cAdapter::device_at(uint16_t address) const
{
    for (int i = 0; i < _count; ++i) {
        if (_attached[i].address == address) {
            return _attached[i].device;
        }
    }
    return nullptr;
}

int i2c_rdwr(i2c_rdwr_ioctl_data* request)
{
    if (request == nullptr) {
        last_request = I2cRequestRecord{};
        return refuse(EFAULT);
    }
    bool count_valid = request->msgs != nullptr && request->nmsgs > 0 && request->nmsgs <= max_messages;
    record(*request, count_valid);
    if (!count_valid) {
        return refuse(EINVAL);
    }
    for (uint32_t i = 0; i < request->nmsgs; ++i) {
        int error = message_error(request->msgs[i]);
        if (error != 0) {
            return refuse(error);
        }
    }

    int64_t now = now_ns();
    for (uint32_t i = 0; i < request->nmsgs; ++i) {
        const i2c_msg& msg = request->msgs[i];
        const char* ten = ten_bit(msg) ? " ten" : "";
        if (!transfer(msg, now)) {
            trace("i2c 0x%x%s nack", msg.addr, ten);
            errno = EREMOTEIO;
            return -1;
        }
        trace("i2c 0x%x%s %s%s", msg.addr, ten, reading(msg) ? "r" : "w", format_bytes(msg));
    }
    return static_cast<int>(request->nmsgs);
}

const I2cRequestRecord& last_i2c_request()
{
    return last_request;
}

}  // namespace sim
