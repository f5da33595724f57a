// The real platform layer passes the system's calls through unchanged. The
// file standing in for /dev/mem is a sparse file of a Pi 4's size, so the
// mapping at the Pi 4's GPIO page offset shows whether a 64-bit offset
// reaches the kernel on a 32-bit target too.
#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

constexpr int64_t PI4_GPIO_PAGE = 0xFE200000;
constexpr size_t PAGE = 4096;

class SparseMemoryFile : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/halvory-mem-XXXXXX";
        fd_ = mkstemp(name);
        ASSERT_GE(fd_, 0);
        unlink(name);
        ASSERT_EQ(ftruncate(fd_, PI4_GPIO_PAGE + PAGE), 0) << errno;
    }
    void TearDown() override { ::close(fd_); }

    int fd_ = -1;
};

TEST_F(SparseMemoryFile, MapsAPageAboveTwoGigabytesAndAccessesItsWords)
{
    void* page = platform::mmap(nullptr, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, PI4_GPIO_PAGE);
    ASSERT_NE(page, MAP_FAILED) << errno;
    auto* regs = static_cast<volatile uint32_t*>(page);

    platform::write32(regs + 7, 0xA5A5F00Du);
    EXPECT_EQ(platform::read32(regs + 7), 0xA5A5F00Du);
    EXPECT_EQ(platform::read32(regs + 8), 0u);
    ASSERT_EQ(msync(page, PAGE, MS_SYNC), 0);
    EXPECT_EQ(platform::munmap(page, PAGE), 0);

    uint32_t stored = 0;
    ASSERT_EQ(pread(fd_, &stored, sizeof stored, PI4_GPIO_PAGE + 7 * 4), static_cast<ssize_t>(sizeof stored));
    EXPECT_EQ(stored, 0xA5A5F00Du);
}

TEST(SystemCalls, FailuresReportAsTheCallsThemselves)
{
    errno = 0;
    EXPECT_EQ(platform::open("/nonexistent/dev/mem", O_RDWR | O_SYNC), -1);
    EXPECT_EQ(errno, ENOENT);

    int fd = platform::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    termios terminal{};
    errno = 0;
    EXPECT_EQ(platform::ioctl(fd, TCGETS, &terminal), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(platform::close(fd), 0);

    // clock_nanosleep gives its error number as its result, not -1.
    timespec bad{0, 1000000000};
    EXPECT_EQ(platform::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &bad, nullptr), EINVAL);
}

TEST(SystemCalls, SleepsToAnAbsoluteDeadline)
{
    timespec start{};
    ASSERT_EQ(platform::clock_gettime(CLOCK_MONOTONIC, &start), 0);
    timespec deadline = start;
    deadline.tv_nsec += 20000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_nsec -= 1000000000;
        deadline.tv_sec += 1;
    }
    ASSERT_EQ(platform::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr), 0);
    timespec now{};
    platform::clock_gettime(CLOCK_MONOTONIC, &now);
    EXPECT_TRUE(now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec));
}

TEST(SystemCalls, ShellStatusIsTheRawWaitStatus)
{
    EXPECT_EQ(platform::system("exit 0"), 0);
    EXPECT_EQ(platform::system("exit 1"), 256);
    EXPECT_EQ(platform::system("/nonexistent/halvory.sh on"), 32512);
}

}  // namespace
