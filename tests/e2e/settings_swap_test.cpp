// Only a regular file is ever opened as the settings file, however the path
// changes between the controller's stat and its open: another process swaps
// the file, 10,000 times, between a regular file with a new modification time
// and a link to a FIFO, while the controller runs on the fast clock and reads
// the file in every cycle it changed. inotify tells every open of the FIFO.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "e2e_run.h"

namespace e2e {
namespace {

constexpr int swaps = 10000;

// A regular file with its own text and a modification time after every one
// before, renamed over the settings file as an editor saves.
void put_regular(const Sandbox& box, int index)
{
    const std::string next = box.path("next.conf");
    box.write("next.conf", "lux_threshold=" + std::to_string(index % 1000) + "\n");
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000 + index, 0}};
    ::utimensat(AT_FDCWD, next.c_str(), times, 0);
    ::rename(next.c_str(), box.path("halvory-sim.conf").c_str());
}

void put_fifo_link(const Sandbox& box)
{
    const std::string next = box.path("next.link");
    ::symlink(box.path("settings.fifo").c_str(), next.c_str());
    ::rename(next.c_str(), box.path("halvory-sim.conf").c_str());
}

TEST(SettingsSwap, ALinkToAFifoSwappedInIsNeverOpened)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    ASSERT_EQ(::mkfifo(box.path("settings.fifo").c_str(), 0600), 0) << std::strerror(errno);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, box.path("settings.fifo").c_str(), IN_OPEN), 0);
    put_regular(box, 0);

    Launch launch = sim_launch(box, "at 0 lux 5\nat 10000000 end\n");
    launch.with_trace = false;
    launch.while_running = [&](int pid) {
        for (int i = 1; i <= swaps; ++i) {
            put_fifo_link(box);
            put_regular(box, i);
        }
        ::kill(pid, SIGKILL);
    };
    const RunResult result = run(box, launch);
    EXPECT_EQ(result.status, 128 + SIGKILL) << result.err;

    char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LT(got, 0) << "the FIFO was opened";
    // The controller did read the files it was given meanwhile.
    const size_t echoes = static_cast<size_t>(count(split_lines(result.out), "light_ctrl_cycle = 10 sec"));
    EXPECT_GT(echoes, 100u) << result.out.substr(0, 2000);
}

}  // namespace
}  // namespace e2e
