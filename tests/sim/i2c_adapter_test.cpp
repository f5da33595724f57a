// The I2C adapter: request limits, message order, NACK ending a request, the
// trace of each message, and what reaches the light sensor.
#include "sim/models/i2c_adapter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/room/board.h"
#include "sim/room/clock_control.h"
#include "sim/room/schedule.h"
#include "sim/room/sim_clock.h"
#include "sim/room/world.h"
#include "trace_capture.h"

namespace {

constexpr uint8_t POWER_ON = 0x01;
constexpr uint8_t ONE_TIME_H_RES_MODE = 0x20;
constexpr int64_t ms = 1000000;

using Lines = std::vector<std::string>;

class I2cAdapterTest : public sim_test::TraceTest {
protected:
    void SetUp() override
    {
        sim::schedule_clear();
        sim::clock_reset();
        sim::reset_world(sim::default_board());
        start_trace();
    }

    static i2c_msg message(uint16_t addr, uint16_t flags, uint8_t* buf, uint16_t len)
    {
        i2c_msg msg{};
        msg.addr = addr;
        msg.flags = flags;
        msg.len = len;
        msg.buf = buf;
        return msg;
    }

    // errno after the request, or 0 when it succeeded with every message.
    int send(i2c_msg* msgs, uint32_t count)
    {
        i2c_rdwr_ioctl_data request{msgs, count};
        errno = 0;
        int result = sim::i2c_rdwr(&request);
        if (result == -1) return errno;
        EXPECT_EQ(result, static_cast<int>(count));
        return 0;
    }

    static void wait(int64_t ns) { sim::clock_advance_to(sim::now_ns() + ns); }

    // A result in the sensor's data register, measured past the adapter.
    void measure(double lux)
    {
        sim::world().light_sensor.set_ambient(lux);
        uint8_t instruction = ONE_TIME_H_RES_MODE;
        sim::world().light_sensor.write(&instruction, 1, sim::now_ns());
        wait(200 * ms);
    }
};

TEST_F(I2cAdapterTest, RequestTakesOneTo42Messages)
{
    uint8_t bytes[43];
    i2c_msg msgs[43];
    for (int i = 0; i < 43; ++i) {
        bytes[i] = POWER_ON;
        msgs[i] = message(0x23, 0, &bytes[i], 1);
    }
    struct Case {
        uint32_t count;
        int error;
    };
    for (Case c : {Case{0, EINVAL}, Case{43, EINVAL}, Case{0xFFFFFFFF, EINVAL}, Case{1, 0}, Case{42, 0}}) {
        SetUp();
        EXPECT_EQ(send(msgs, c.count), c.error) << c.count;
        EXPECT_EQ(sim::last_i2c_request().nmsgs, c.count);
        Lines lines = trace();
        if (c.error != 0) {
            EXPECT_EQ(lines, Lines{"i2c error EINVAL"}) << c.count;
        } else {
            EXPECT_EQ(lines, Lines(c.count, "i2c 0x23 w 0x01")) << c.count;
        }
    }
    EXPECT_EQ(sim::last_i2c_request().msgs[41].addr, 0x23);
}

TEST_F(I2cAdapterTest, RequestWithoutMessagesOrStructureIsRefused)
{
    EXPECT_EQ(send(nullptr, 1), EINVAL);
    EXPECT_EQ(sim::last_i2c_request().nmsgs, 1u);
    errno = 0;
    EXPECT_EQ(sim::i2c_rdwr(nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(trace(), (Lines{"i2c error EINVAL", "i2c error EFAULT"}));
}

TEST_F(I2cAdapterTest, BadMessageRefusesTheWholeRequestBeforeTheBus)
{
    static uint8_t big[8193];
    uint8_t on = POWER_ON;
    i2c_msg too_long[] = {message(0x23, 0, &on, 1), message(0x23, 0, big, 8193)};
    EXPECT_EQ(send(too_long, 2), EINVAL);
    i2c_msg no_buffer[] = {message(0x23, 0, &on, 1), message(0x23, I2C_M_RD, nullptr, 2)};
    EXPECT_EQ(send(no_buffer, 2), EFAULT);

    EXPECT_EQ(trace(), (Lines{"i2c error EINVAL", "i2c error EFAULT"}));
    EXPECT_EQ(sim::world().light_sensor.state(sim::now_ns()), sim::Bh1750State::power_down);
    EXPECT_EQ(sim::last_i2c_request().msgs[1].flags, I2C_M_RD);
}

TEST_F(I2cAdapterTest, WriteThenReadInOneRequest)
{
    measure(250);  // 300 counts: 0x012c
    uint8_t instruction = POWER_ON;
    uint8_t data[2] = {0, 0};
    i2c_msg msgs[] = {message(0x23, 0, &instruction, 1), message(0x23, I2C_M_RD, data, 2)};

    EXPECT_EQ(send(msgs, 2), 0);
    EXPECT_EQ(trace(), (Lines{"i2c 0x23 w 0x01", "i2c 0x23 r 0x01 0x2c"}));
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0x2c);
    const sim::I2cRequestRecord& record = sim::last_i2c_request();
    ASSERT_EQ(record.nmsgs, 2u);
    EXPECT_EQ(record.msgs[0].addr, 0x23);
    EXPECT_EQ(record.msgs[0].flags, 0);
    EXPECT_EQ(record.msgs[0].len, 1);
    EXPECT_EQ(record.msgs[1].flags, I2C_M_RD);
    EXPECT_EQ(record.msgs[1].len, 2);
}

TEST_F(I2cAdapterTest, EmptyMessageIsJustTheAddress)
{
    i2c_msg msgs[] = {message(0x23, 0, nullptr, 0), message(0x23, I2C_M_RD, nullptr, 0)};
    EXPECT_EQ(send(msgs, 2), 0);
    EXPECT_EQ(trace(), (Lines{"i2c 0x23 w", "i2c 0x23 r"}));
}

TEST_F(I2cAdapterTest, NackEndsTheRequestAfterTheMessagesBefore)
{
    uint8_t on = POWER_ON;
    uint8_t measure_once = ONE_TIME_H_RES_MODE;
    i2c_msg msgs[] = {message(0x23, 0, &on, 1), message(0x24, 0, &on, 1), message(0x23, 0, &measure_once, 1)};

    EXPECT_EQ(send(msgs, 3), EREMOTEIO);
    EXPECT_EQ(trace(), (Lines{"i2c 0x23 w 0x01", "i2c 0x24 nack"}));
    EXPECT_EQ(sim::world().light_sensor.state(sim::now_ns()), sim::Bh1750State::power_on);
    EXPECT_EQ(sim::last_i2c_request().nmsgs, 3u);
    EXPECT_EQ(sim::last_i2c_request().msgs[2].addr, 0x23);
}

TEST_F(I2cAdapterTest, OnlyTheConnectedSensorAtItsSevenBitAddressAcknowledges)
{
    struct Case {
        uint16_t addr;
        uint16_t flags;
        bool connected;
        int error;
        const char* line;
    };
    const Case cases[] = {
        {0x23, 0, true, 0, "i2c 0x23 r 0x00 0x00"},
        {0x23, 0, false, EREMOTEIO, "i2c 0x23 nack"},
        {0x5c, 0, true, EREMOTEIO, "i2c 0x5c nack"},
        {0x00, 0, true, EREMOTEIO, "i2c 0x0 nack"},
        {0xa3, 0, true, EREMOTEIO, "i2c 0xa3 nack"},
        {0x23, I2C_M_TEN, true, EREMOTEIO, "i2c 0x23 ten nack"},
        {0x80, I2C_M_TEN, true, EREMOTEIO, "i2c 0x80 ten nack"},
    };
    for (const Case& c : cases) {
        SetUp();
        sim::world().light_sensor.set_connected(c.connected);
        uint8_t data[2] = {0xAA, 0xAA};
        i2c_msg msg = message(c.addr, static_cast<uint16_t>(c.flags | I2C_M_RD), data, 2);
        EXPECT_EQ(send(&msg, 1), c.error) << c.line;
        EXPECT_EQ(trace(), Lines{c.line});
    }
}

TEST_F(I2cAdapterTest, SensorSeesTheLampOnlyWhileTheLightIsOn)
{
    sim::World& world = sim::world();
    world.light_sensor.set_ambient(5);
    world.light_sensor.set_lamp(200);
    uint8_t measure_once = ONE_TIME_H_RES_MODE;
    uint8_t data[2];
    i2c_msg start = message(0x23, 0, &measure_once, 1);
    i2c_msg fetch = message(0x23, I2C_M_RD, data, 2);

    ASSERT_EQ(send(&start, 1), 0);
    wait(200 * ms);
    ASSERT_EQ(send(&fetch, 1), 0);
    EXPECT_EQ(data[0] << 8 | data[1], 6);

    // GPIO21 an output (GPFSEL2 bits 5-3 = 001) driven high (GPSET0 bit 21).
    world.gpio.write(0x08, 1u << 3, sim::now_ns());
    world.gpio.write(0x1C, 1u << 21, sim::now_ns());
    ASSERT_TRUE(world.gpio.light_on());
    ASSERT_EQ(send(&start, 1), 0);
    wait(200 * ms);
    ASSERT_EQ(send(&fetch, 1), 0);
    EXPECT_EQ(data[0] << 8 | data[1], 246);
}

// A continuous measurement restarts by itself: each one sees the lamp as it
// is when that measurement starts, whenever GPIO21 changed.
TEST_F(I2cAdapterTest, ContinuousMeasurementsFollowTheLightBetweenInstructions)
{
    sim::World& world = sim::world();
    world.light_sensor.set_ambient(5);
    world.light_sensor.set_lamp(200);
    uint8_t measure_continuously = 0x10;  // Continuously H-Resolution Mode: 120 ms each
    uint8_t data[2];
    i2c_msg start = message(0x23, 0, &measure_continuously, 1);
    i2c_msg fetch = message(0x23, I2C_M_RD, data, 2);
    world.gpio.write(0x08, 1u << 3, sim::now_ns());  // GPIO21 an output, latch low

    ASSERT_EQ(send(&start, 1), 0);
    wait(60 * ms);
    world.gpio.write(0x1C, 1u << 21, sim::now_ns());  // light on during the first measurement
    wait(120 * ms);                                   // the second started at 120 ms, lit
    ASSERT_EQ(send(&fetch, 1), 0);
    EXPECT_EQ(data[0] << 8 | data[1], 6);
    wait(30 * ms);
    world.gpio.write(0x28, 1u << 21, sim::now_ns());  // light off during the second
    wait(60 * ms);
    ASSERT_EQ(send(&fetch, 1), 0);
    EXPECT_EQ(data[0] << 8 | data[1], 246);
    wait(120 * ms);
    ASSERT_EQ(send(&fetch, 1), 0);
    EXPECT_EQ(data[0] << 8 | data[1], 6);
}

// A device that acknowledges everything and keeps what it was sent; reads
// return 0x5a.
class EchoDevice final : public sim::I2cDevice {
public:
    bool write(const uint8_t* data, size_t length, int64_t) override
    {
        written.insert(written.end(), data, data + length);
        return true;
    }
    bool read(uint8_t* data, size_t length, int64_t) override
    {
        for (size_t i = 0; i < length; ++i) data[i] = 0x5a;
        return true;
    }
    std::vector<uint8_t> written;
};

// Each message goes to the device at its own address, within one request.
TEST_F(I2cAdapterTest, MessagesReachTheDeviceAttachedAtTheirAddress)
{
    EchoDevice echo;
    ASSERT_TRUE(sim::world().i2c.attach(0x50, &echo));
    uint8_t bytes[] = {0x12, 0x34};
    uint8_t on = POWER_ON;
    uint8_t data[1] = {0};
    i2c_msg msgs[] = {message(0x50, 0, bytes, 2), message(0x23, 0, &on, 1), message(0x50, I2C_M_RD, data, 1)};

    EXPECT_EQ(send(msgs, 3), 0);
    EXPECT_EQ(trace(), (Lines{"i2c 0x50 w 0x12 0x34", "i2c 0x23 w 0x01", "i2c 0x50 r 0x5a"}));
    EXPECT_EQ(echo.written, (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(sim::world().light_sensor.state(sim::now_ns()), sim::Bh1750State::power_on);
    sim::reset_world(sim::default_board());  // echo goes out of scope
}

// One device per 7-bit address; the light sensor moves with its ADDR pin.
TEST_F(I2cAdapterTest, AttachRefusesATakenOrNonSevenBitAddress)
{
    EchoDevice echo;
    sim::I2cAdapter& bus = sim::world().i2c;
    EXPECT_FALSE(bus.attach(0x23, &echo));
    EXPECT_FALSE(bus.attach(0x80, &echo));
    EXPECT_FALSE(bus.attach(0x24, nullptr));
    EXPECT_EQ(bus.device_at(0x23), &sim::world().light_sensor);

    bus.reset();
    EXPECT_EQ(bus.device_at(0x23), nullptr);
    ASSERT_TRUE(bus.attach(0x5c, &sim::world().light_sensor));
    uint8_t on = POWER_ON;
    i2c_msg at_low = message(0x23, 0, &on, 1);
    i2c_msg at_high = message(0x5c, 0, &on, 1);
    EXPECT_EQ(send(&at_low, 1), EREMOTEIO);
    EXPECT_EQ(send(&at_high, 1), 0);
    EXPECT_EQ(trace(), (Lines{"i2c 0x23 nack", "i2c 0x5c w 0x01"}));

    for (int address = 0; address < sim::I2cAdapter::max_devices - 1; ++address)
        EXPECT_TRUE(bus.attach(static_cast<uint16_t>(address), &echo)) << address;
    EXPECT_FALSE(bus.attach(0x60, &echo));
    sim::reset_world(sim::default_board());
}

}  // namespace
