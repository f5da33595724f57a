// "/dev/mem" and its mappings, the register accessors' dispatch, and the other
// simulated nodes.
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/models/memory_map.h"
#include "sim/outputs/access_log.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint64_t GPIO_PAGE = 0x200000;
constexpr uint64_t CM_PAGE = 0x101000;
constexpr uint64_t PWM_PAGE = 0x20C000;
constexpr size_t page = 4096;
constexpr int mem_flags = O_RDWR | O_SYNC;
constexpr int map_flags = MAP_SHARED | MAP_LOCKED;

class MemoryTest : public sim_test::BoardTest {
protected:
    uint64_t base() const { return sim::world().board->peripheral_base; }

    int open_mem() { return platform::open("/dev/mem", mem_flags); }

    volatile uint32_t* map(int fd, uint64_t offset)
    {
        void* p = platform::mmap(nullptr, page, PROT_READ | PROT_WRITE, map_flags, fd, static_cast<int64_t>(offset));
        return p == MAP_FAILED ? nullptr : static_cast<volatile uint32_t*>(p);
    }

    int map_error(int fd, uint64_t offset)
    {
        errno = 0;
        return map(fd, offset) == nullptr ? errno : 0;
    }

    volatile uint32_t* gpio_block()
    {
        const int fd = open_mem();
        volatile uint32_t* gpio = map(fd, base() + GPIO_PAGE);
        platform::close(fd);
        return gpio;
    }
};

TEST_F(MemoryTest, MapsTheBlockPagesAndTracesOpenMapClose)
{
    const int fd = open_mem();
    ASSERT_GE(fd, 0);
    EXPECT_NE(map(fd, base() + GPIO_PAGE), nullptr);
    EXPECT_NE(map(fd, base() + CM_PAGE), nullptr);
    volatile uint32_t* pwm0 = map(fd, base() + PWM_PAGE);
    volatile uint32_t* pwm1 = map(fd, base() + PWM_PAGE);
    EXPECT_NE(pwm0, pwm1);
    EXPECT_EQ(platform::close(fd), 0);
    EXPECT_EQ(new_lines(), (Lines{"0.000 open /dev/mem", "0.000 map 0xfe200000", "0.000 map 0xfe101000",
                                  "0.000 map 0xfe20c000", "0.000 map 0xfe20c000", "0.000 close /dev/mem"}));
}

TEST_F(MemoryTest, OtherOffsetsFailWithEinval)
{
    const int fd = open_mem();
    const uint64_t offsets[] = {0,
                                base(),
                                base() + GPIO_PAGE + page,
                                base() + PWM_PAGE + 0x800,  // inside a page: not a page offset
                                base() + GPIO_PAGE + 4,
                                base() + 0x20B000,
                                0x3F000000 + GPIO_PAGE};  // another board's GPIO
    for (uint64_t offset : offsets) EXPECT_EQ(map_error(fd, offset), EINVAL) << std::hex << offset;
    EXPECT_EQ(platform::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, map_flags, fd,
                             static_cast<int64_t>(base() + GPIO_PAGE)),
              MAP_FAILED);
    EXPECT_EQ(errno, EINVAL);
    platform::close(fd);
    EXPECT_EQ(new_lines(), (Lines{"0.000 open /dev/mem", "0.000 close /dev/mem"}));
}

TEST_F(MemoryTest, TheNthMappingFailsWithEnomem)
{
    sim::mem_faults().map_fail = 2;
    const int fd = open_mem();
    EXPECT_EQ(map_error(fd, base() + GPIO_PAGE), 0);
    EXPECT_EQ(map_error(fd, base() + CM_PAGE), ENOMEM);
    EXPECT_EQ(map_error(fd, base() + PWM_PAGE), 0);
    platform::close(fd);
    EXPECT_EQ(new_lines(),
              (Lines{"0.000 open /dev/mem", "0.000 map 0xfe200000", "0.000 map 0xfe20c000", "0.000 close /dev/mem"}));
}

TEST_F(MemoryTest, TheNthMappingIsDeniedWithEperm)
{
    sim::mem_faults().map_denied = 2;
    const int fd = open_mem();
    EXPECT_EQ(map_error(fd, base() + GPIO_PAGE), 0);
    EXPECT_EQ(map_error(fd, base() + CM_PAGE), EPERM);
    EXPECT_EQ(map_error(fd, base() + PWM_PAGE), 0);
    platform::close(fd);
}

TEST_F(MemoryTest, LockedDownMemoryFailsWithEpermUntraced)
{
    sim::mem_faults().locked_down = true;
    errno = 0;
    EXPECT_EQ(open_mem(), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_TRUE(new_lines().empty());
}

TEST_F(MemoryTest, AnUnknownBoardHasNoPagesNoChipAndNoBase)
{
    sim::reset_world(*sim::find_board("unknown"));
    const int fd = open_mem();
    EXPECT_EQ(map_error(fd, 0), EINVAL);
    EXPECT_EQ(map_error(fd, GPIO_PAGE), EINVAL);
    platform::close(fd);
    errno = 0;
    EXPECT_EQ(platform::open("/dev/gpiochip0", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(bcm_host_get_peripheral_address(), 0u);
    EXPECT_EQ(bcm_host_get_model_type(), 0);
}

TEST_F(MemoryTest, DeniedMemoryFailsWithEaccesUntraced)
{
    sim::mem_faults().denied = true;
    errno = 0;
    EXPECT_EQ(open_mem(), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(new_lines().empty());
}

TEST_F(MemoryTest, AWritableSharedPageNeedsADescriptorOpenForWriting)
{
    const int fd = platform::open("/dev/mem", O_RDONLY);
    EXPECT_EQ(map_error(fd, base() + GPIO_PAGE), EACCES);
    void* read_only =
        platform::mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, static_cast<int64_t>(base() + GPIO_PAGE));
    EXPECT_NE(read_only, MAP_FAILED);
    platform::close(fd);
}

TEST_F(MemoryTest, AccessesReachTheModelsAndTheLog)
{
    volatile uint32_t* gpio = gpio_block();
    ASSERT_NE(gpio, nullptr);
    sim::access_log_clear();
    platform::write32(gpio + 0x08 / 4, 1u << 3);   // GPFSEL2: GPIO21 an output
    platform::write32(gpio + 0x1C / 4, 1u << 21);  // GPSET0
    EXPECT_EQ(platform::read32(gpio + 0x34 / 4) & (1u << 21), 1u << 21);
    EXPECT_TRUE(sim::world().gpio.light_on());
    ASSERT_EQ(sim::access_log_size(), 3u);
    EXPECT_TRUE(sim::access_log_at(1).store);
    EXPECT_EQ(sim::access_log_at(1).phys, base() + GPIO_PAGE + 0x1C);
    EXPECT_EQ(sim::access_log_at(1).value, 1u << 21);
    EXPECT_FALSE(sim::access_log_at(2).store);
    EXPECT_EQ(sim::access_log_at(2).phys, base() + GPIO_PAGE + 0x34);
    EXPECT_EQ(sim::access_log_at(2).value & (1u << 21), 1u << 21);
}

TEST_F(MemoryTest, OffsetsWithoutAModelReadZeroAndIgnoreStores)
{
    volatile uint32_t* gpio = gpio_block();
    platform::write32(gpio + 0x200 / 4, 0xFFFFFFFF);
    EXPECT_EQ(platform::read32(gpio + 0x200 / 4), 0u);
    EXPECT_FALSE(sim::faulted());
}

TEST_F(MemoryTest, ThePi5BaseMapsButHoldsNoRegisters)
{
    fresh("pi5");
    const int fd = open_mem();
    volatile uint32_t* page0 = map(fd, 0x200000);  // where base 0x10 plus the GPIO offset lies
    ASSERT_NE(page0, nullptr);
    EXPECT_NE(map(fd, 0x20C000), nullptr);
    EXPECT_EQ(platform::read32(page0 + 4), 0u);
    // Where the GPIO block's GPLEV0 would be, nothing reports the PIR.
    sim::world().gpio.set_motion(true);
    EXPECT_EQ(platform::read32(page0 + 4 + 0x34 / 4), 0u);
    EXPECT_FALSE(sim::faulted());
    platform::write32(page0 + 4, 1);
    EXPECT_TRUE(sim::faulted());
    platform::close(fd);
    const Lines lines = new_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "0.000 fault store 0x200010 not a register");
}

// An unwinding that releases one page too many: the one whose mapping
// failed, one never mapped, or one released before.
TEST_F(MemoryTest, ReleasingAPageThatIsNotMappedIsAFault)
{
    volatile uint32_t* gpio = gpio_block();
    new_lines();
    void* const wrong[] = {MAP_FAILED, nullptr, const_cast<uint32_t*>(gpio)};
    EXPECT_EQ(platform::munmap(const_cast<uint32_t*>(gpio), page), 0);
    EXPECT_FALSE(sim::faulted());
    for (void* address : wrong) {
        platform::munmap(address, page);
        EXPECT_TRUE(sim::faulted());
    }
    const Lines lines = new_lines();
    ASSERT_EQ(lines.size(), 3u);
    char failed[32];
    std::snprintf(failed, sizeof failed, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(MAP_FAILED)));
    EXPECT_EQ(lines[0], "0.000 fault munmap " + std::string(failed) + " not mapped");
    EXPECT_EQ(lines[1], "0.000 fault munmap 0x0 not mapped");
    EXPECT_EQ(lines[2].rfind("0.000 fault munmap 0x", 0), 0u);
}

using MemoryDeathTest = MemoryTest;

TEST_F(MemoryDeathTest, AnAccessOutsideTheMappedPagesEndsTheRunWithStatus3)
{
    volatile uint32_t* gpio = gpio_block();
    EXPECT_EXIT(platform::read32(gpio + page / 4), ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(sim_test::trace_lines().back(), "0.000 fault load outside the mapped pages");
    EXPECT_EQ(platform::munmap(const_cast<uint32_t*>(gpio), page), 0);
    EXPECT_EXIT(platform::write32(gpio, 0), ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(sim_test::trace_lines().back(), "0.000 fault store outside the mapped pages");
    EXPECT_EXIT(platform::read32(nullptr), ::testing::ExitedWithCode(3), "");
}

TEST_F(MemoryDeathTest, AMillionAccessesWithoutTheClockMovingStall)
{
    volatile uint32_t* gpio = gpio_block();
    EXPECT_EXIT(
        {
            for (;;) platform::read32(gpio + 0x34 / 4);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(sim_test::trace_lines().back(), "0.000 fault stalled");
    // A sleep in between starts the count again.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 900000; ++j) platform::read32(gpio + 0x34 / 4);
        const timespec step{0, 1000};
        platform::clock_nanosleep(CLOCK_MONOTONIC, 0, &step, nullptr);
    }
    EXPECT_FALSE(sim::faulted());
}

TEST_F(MemoryTest, GpiochipAnswersTheBoardsOrTheScenariosLabel)
{
    struct Case {
        const char* board;
        const char* label;
        uint32_t lines;
    };
    for (const Case& c :
         {Case{"pi4b", "pinctrl-bcm2711", 58}, Case{"pi1b", "pinctrl-bcm2835", 54}, Case{"pi5", "pinctrl-rp1", 54}}) {
        fresh(c.board);
        const int fd = platform::open("/dev/gpiochip0", O_RDONLY);
        ASSERT_GE(fd, 0);
        gpiochip_info info{};
        EXPECT_EQ(platform::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info), 0);
        EXPECT_STREQ(info.name, "gpiochip0");
        EXPECT_STREQ(info.label, c.label);
        EXPECT_EQ(info.lines, c.lines);
        platform::close(fd);
        EXPECT_EQ(new_lines(), (Lines{"0.000 open /dev/gpiochip0", "0.000 close /dev/gpiochip0"}));
    }
    std::snprintf(sim::world().gpiochip.label, sizeof sim::world().gpiochip.label, "%s", "other");
    sim::world().gpiochip.lines = 7;
    const int fd = platform::open("/dev/gpiochip0", O_RDONLY);
    gpiochip_info info{};
    platform::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info);
    EXPECT_STREQ(info.label, "other");
    EXPECT_EQ(info.lines, 7u);
    platform::close(fd);

    sim::world().gpiochip.present = false;
    errno = 0;
    EXPECT_EQ(platform::open("/dev/gpiochip0", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(MemoryTest, SimulatedDescriptorsAreUniqueRealNumbers)
{
    const int mem = open_mem();
    const int i2c = platform::open("/dev/i2c-1", O_RDWR);
    const int chip = platform::open("/dev/gpiochip0", O_RDONLY);
    EXPECT_GE(mem, 0);
    EXPECT_NE(mem, i2c);
    EXPECT_NE(i2c, chip);
    EXPECT_NE(fcntl(i2c, F_GETFD), -1);  // a descriptor the process really holds
    EXPECT_EQ(platform::ioctl(mem, GPIO_GET_CHIPINFO_IOCTL, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    platform::close(chip);
    platform::close(i2c);
    platform::close(mem);
    EXPECT_EQ(new_lines(), (Lines{"0.000 open /dev/mem", "0.000 open /dev/i2c-1", "0.000 open /dev/gpiochip0",
                                  "0.000 close /dev/gpiochip0", "0.000 close /dev/i2c-1", "0.000 close /dev/mem"}));
}

TEST_F(MemoryTest, TheI2cAdapterReportsPlainI2cAndSmbusEmulation)
{
    const int i2c = platform::open("/dev/i2c-1", O_RDWR);
    unsigned long functions = 0;
    EXPECT_EQ(platform::ioctl(i2c, I2C_FUNCS, &functions), 0);
    EXPECT_EQ(functions, static_cast<unsigned long>(I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL));
    errno = 0;
    EXPECT_EQ(platform::ioctl(i2c, I2C_SLAVE, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    platform::close(i2c);
}

TEST_F(MemoryTest, OtherPathsAreRealAndUntraced)
{
    const int fd = platform::open("/dev/null", O_RDWR);
    ASSERT_GE(fd, 0);
    i2c_msg message{0x23, 0, 0, nullptr};
    i2c_rdwr_ioctl_data request{&message, 1};
    errno = 0;
    EXPECT_EQ(platform::ioctl(fd, I2C_RDWR, &request), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(platform::close(fd), 0);
    errno = 0;
    EXPECT_EQ(platform::open("/dev/i2c-9", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::close(-1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(new_lines().empty());
}

TEST_F(MemoryTest, BoardInformationIsTheBoards)
{
    for (const char* name : {"pi1b", "pi3b", "zero2w", "pi4b", "pi5"}) {
        fresh(name);
        const sim::BoardInfo& board = *sim::find_board(name);
        EXPECT_EQ(bcm_host_get_peripheral_address(), board.peripheral_base);
        EXPECT_EQ(bcm_host_get_model_type(), board.model_type);
    }
    EXPECT_EQ(bcm_host_get_model_type(), 23);
    EXPECT_EQ(sim::find_board("pi2"), nullptr);
}

}  // namespace
