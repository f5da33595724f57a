// Reading the settings file when a signal interrupts the read, and when errno
// still holds EINTR from something earlier: the text is read once, whole.
// This test program's own read() stands in front of the C library's, so that
// a read can be made to fail with EINTR; otherwise it is the system call.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "app/settings_file.h"
#include "temp_dir.h"

namespace {

int reads_to_interrupt = 0;

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    if (reads_to_interrupt > 0) {
        --reads_to_interrupt;
        errno = EINTR;
        return -1;
    }
    return syscall(SYS_read, fd, buffer, size);
}

namespace {

TEST(SettingsFileRead, InterruptedOrStaleEintrReadsTheTextOnce)
{
    TempDir dir;
    const std::string path = dir / "halvory.conf";
    const std::string text = "lux_threshold=20\ndelay_light_off=45\n";
    std::ofstream(path) << text;
    static char buffer[settings_read_limit];

    for (int interrupted : {0, 1, 3}) {
        reads_to_interrupt = interrupted;
        errno = EINTR;  // left over from an earlier call: says nothing of this read
        const SettingsText got = read_settings_text(path.c_str(), buffer);
        EXPECT_EQ(got.result, SettingsReadResult::read) << interrupted << " interrupted";
        EXPECT_FALSE(got.read_error) << interrupted << " interrupted";
        EXPECT_EQ(std::string(buffer, got.length), text) << interrupted << " interrupted";
    }
    reads_to_interrupt = 0;
}

}  // namespace
