// Reading the settings file when a signal interrupts the read, and when errno
// still holds EINTR from something earlier: the text is read once, whole; and
// when a read fails partway: what came before counts, its cut last line not.
// This test program's own read() stands in front of the C library's, so that
// a read can be made to fail with EINTR or EIO; otherwise it is the system call.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "app/settings.h"
#include "app/settings_file.h"
#include "built_in_settings.h"
#include "capture.h"
#include "temp_dir.h"

namespace {

int reads_to_interrupt = 0;
// Above 0: the next read gives at most this many bytes, and the one after it
// fails with EIO, as a disk's bad block does.
size_t bytes_before_eio = 0;
bool eio_next = false;

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    if (reads_to_interrupt > 0) {
        --reads_to_interrupt;
        errno = EINTR;
        return -1;
    }
    if (eio_next) {
        eio_next = false;
        errno = EIO;
        return -1;
    }
    if (bytes_before_eio > 0) {
        size = size < bytes_before_eio ? size : bytes_before_eio;
        bytes_before_eio = 0;
        eio_next = true;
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

// A read that fails is not the file's end: the lines before it apply, and
// the piece it cut ("delay_light_off=4" of "=45") is dropped, not read as 4 s.
TEST(SettingsFileRead, AReadErrorIsNotTheEndOfTheFile)
{
    TempDir dir;
    const std::string path = dir / "halvory.conf";
    const std::string before = "lux_threshold=20\ndelay_light_off=4";
    std::ofstream(path) << before << "5\nlight_ctrl_cycle=60\n";
    restore_built_in_settings();
    static char buffer[settings_read_limit];

    bytes_before_eio = before.size();
    const SettingsText got = read_settings_text(path.c_str(), buffer);
    EXPECT_EQ(got.result, SettingsReadResult::read);
    EXPECT_TRUE(got.read_error);
    EXPECT_TRUE(got.cut());
    EXPECT_EQ(std::string(buffer, got.length), before);

    bytes_before_eio = before.size();
    Capture out{stdout};
    config(path.c_str());
    EXPECT_EQ(out.take(), "lux_threshold    = 20 lux\ndelay_light_off  = 30 sec\nlight_ctrl_cycle = 10 sec\n");
    EXPECT_EQ(lux_threshold, 20);
    EXPECT_EQ(delay_light_off, 30000);
    EXPECT_EQ(light_ctrl_cycle, 10000);
    restore_built_in_settings();
}

}  // namespace
