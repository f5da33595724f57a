#include "drivers/twi.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>

#include "case_names.h"
#include "fresh_board.h"
#include "sim/models/i2c_adapter.h"
#include "sim/room/world.h"

namespace {

constexpr uint16_t ten = 0x0010;  // I2C_M_TEN
constexpr uint16_t rd = 0x0001;   // I2C_M_RD

class TwiTest : public testing::Test {
protected:
    void SetUp() override { fresh_board(); }

    void open(bool ten_bit) { ASSERT_NE(twi.begin("/dev/i2c-1", ten_bit), -1); }

    static void expect_message(uint32_t index, uint16_t addr, uint16_t flags, uint16_t len)
    {
        const sim::I2cMessageRecord& m = sim::last_i2c_request().msgs[index];
        EXPECT_EQ(m.addr, addr) << "message " << index;
        EXPECT_EQ(m.flags, flags) << "message " << index;
        EXPECT_EQ(m.len, len) << "message " << index;
    }

    TWI twi;
    const uint8_t command[1] = {0x01};
    uint8_t reply[2] = {};
};

TEST_F(TwiTest, EachHalfIsOneMessageAndTheWriteComesFirst)
{
    open(false);
    EXPECT_NE(twi.write(0x23, command, 1), -1);
    ASSERT_EQ(sim::last_i2c_request().nmsgs, 1u);
    expect_message(0, 0x23, 0, 1);

    EXPECT_NE(twi.read(0x23, reply, 2), -1);
    ASSERT_EQ(sim::last_i2c_request().nmsgs, 1u);
    expect_message(0, 0x23, rd, 2);

    EXPECT_NE(twi.writeAndRead(0x23, command, 1, reply, 2), -1);
    ASSERT_EQ(sim::last_i2c_request().nmsgs, 2u);
    expect_message(0, 0x23, 0, 1);
    expect_message(1, 0x23, rd, 2);
}

TEST_F(TwiTest, EmptyTransferIsStillIssued)
{
    open(false);
    // The adapter refuses a request without messages; that answer comes back.
    errno = 0;
    EXPECT_EQ(twi.writeAndRead(0x23, nullptr, 1, reply, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(sim::last_i2c_request().nmsgs, 0u);
    EXPECT_EQ(twi.writeAndRead(0x23, command, 0, nullptr, 2), -1);
    EXPECT_EQ(sim::last_i2c_request().nmsgs, 0u);
}

struct AddressCase {
    bool ten_bit_bus;
    int address;
    uint16_t addr_sent;
    uint16_t flags_sent;  // of the write message; the read adds I2C_M_RD
};

void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << "address " << c.address << (c.ten_bit_bus ? " on a ten-bit bus" : "") << " -> addr 0x" << std::hex
        << c.addr_sent << " flags 0x" << c.flags_sent << std::dec;
}

std::string address_case_words(const AddressCase& c)
{
    return std::string(c.ten_bit_bus ? "ten_bit_bus_" : "") + "address_" +
           (c.address < 0 ? "minus_" + std::to_string(-c.address) : std::to_string(c.address));
}

class TwiAddressTest : public TwiTest, public testing::WithParamInterface<AddressCase> {};

TEST_P(TwiAddressTest, AddressAndFlags)
{
    const AddressCase& c = GetParam();
    open(c.ten_bit_bus);
    twi.writeAndRead(c.address, command, 1, reply, 2);
    ASSERT_GE(sim::last_i2c_request().nmsgs, 1u);
    expect_message(0, c.addr_sent, c.flags_sent, 1);
    if (sim::last_i2c_request().nmsgs == 2) expect_message(1, c.addr_sent, static_cast<uint16_t>(c.flags_sent | rd), 2);
}

INSTANTIATE_TEST_SUITE_P(Addresses, TwiAddressTest,
                         testing::Values(AddressCase{false, 0x23, 0x23, 0}, AddressCase{false, 127, 127, 0},
                                         AddressCase{false, 128, 0x080, ten}, AddressCase{false, 0x1234, 0x234, ten},
                                         AddressCase{false, -1, 0x3FF, ten}, AddressCase{true, 0x23, 0x023, ten}),
                         case_names::described_by(address_case_words));

TEST_F(TwiTest, TransfersTheSensorsBytes)
{
    open(false);
    const uint8_t measure[1] = {0x21};
    EXPECT_NE(twi.write(0x23, measure, 1), -1);
    EXPECT_NE(twi.read(0x23, reply, 2), -1);
    // No device at 0x24: not acknowledged.
    errno = 0;
    EXPECT_EQ(twi.write(0x24, measure, 1), -1);
    EXPECT_EQ(errno, EREMOTEIO);
}

TEST_F(TwiTest, RealFileIsNoI2cDevice)
{
    ASSERT_NE(twi.begin("/dev/null", false), -1);
    errno = 0;
    EXPECT_EQ(twi.write(0x23, command, 1), -1);
    EXPECT_EQ(errno, ENOTTY);
}

TEST_F(TwiTest, BeginClosesTheBusOpenedBefore)
{
    const int first = twi.begin("/dev/null", false);
    ASSERT_NE(first, -1);
    // The lowest free descriptor is handed out again only if it was closed.
    EXPECT_EQ(twi.begin("/dev/null", false), first);
    twi.end();
    twi.end();
    EXPECT_EQ(twi.begin("/dev/null", false), first);
}

TEST_F(TwiTest, FailedOpenLeavesTheBusClosed)
{
    open(false);
    errno = 0;
    EXPECT_EQ(twi.begin("/nonexistent/i2c-9", false), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(twi.write(0x23, command, 1), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
