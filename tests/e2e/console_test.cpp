// Standard output that nobody reads: a pipe whose reader stops for an hour of
// simulated time must not hold the control loop. The run is compared with the
// same run into a file: the trace, the light's switching and the 300 ms grid
// are the same, and what comes out of the pipe is the file's lines in order,
// each gap told of by one line that counts the lines dropped there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "counted_gaps.h"
#include "e2e_run.h"
#include "grid_check.h"

namespace e2e {
namespace {

// Motion all the time, so that each cycle writes a line; dark for ten
// seconds after half an hour, so that the light goes on and off meanwhile.
constexpr char scenario[] =
    "script takes 0\n"
    "at 0 lux 300\n"
    "at 1 motion on\n"
    "at 1800 lux 5\n"
    "at 1810 lux 300\n"
    "at 3700 end\n";

// The light script is the pipe's only reader: from its 361st run on (an hour
// at its 10 s cadence) it takes everything the pipe holds. The controller
// waits for it meanwhile, so nothing is written while it reads.
constexpr char draining_script[] =
    "runs=$(( $(cat runs 2>/dev/null || echo 0) + 1 ))\n"
    "echo $runs >runs\n"
    "if [ $runs -gt 360 ] && [ -p out.fifo ]; then\n"
    "    dd if=out.fifo of=drained bs=4096 iflag=nonblock oflag=append conv=notrunc status=none 2>/dev/null\n"
    "fi\n"
    "exit 0\n";

Launch launch_in(const Sandbox& box)
{
    box.script("halvory-sim.sh", draining_script);
    Launch launch = sim_launch(box, scenario);
    launch.env = {"HALVORY_SIM_TRACE_EXTRA=sleep"};
    // Only a guard against a hang: an emulator takes many times a second.
    launch.timeout_seconds = 240;
    return launch;
}

std::string read_rest(int fd)
{
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    return text;
}

TEST(Console, PipeThatNobodyReadsForAnHourHoldsNothingUp)
{
    Sandbox into_file;
    const RunResult reference = run(into_file, launch_in(into_file));
    ASSERT_EQ(reference.status, 0) << reference.err;

    Sandbox box;
    const std::string fifo = box.path("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open, and read only after the run. The pipe holds 64 KiB, and the
    // hour writes about twice as much as the pipe and the controller's queue
    // hold together.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 65536), 65536);
    Launch launch = launch_in(box);
    launch.stdout_path = fifo;
    const RunResult r = run(box, launch);
    const std::string rest = read_rest(reader);
    ::close(reader);
    ASSERT_EQ(r.status, 0) << r.err;

    // The loop did exactly what it did with a reader that never stops.
    EXPECT_EQ(r.trace, reference.trace);
    EXPECT_TRUE(grid_holds(r.trace));
    const std::vector<std::string> light = of_kind(r.trace, "light");
    ASSERT_EQ(light.size(), 2u);
    EXPECT_GE(time_of(light[0]), 1800000.0);
    EXPECT_LT(time_of(light[0]), 1800600.0);

    int gaps = 0;
    EXPECT_TRUE(
        lines_with_counted_gaps(split_lines(box.read("drained") + rest), split_lines(reference.out), true, &gaps));
    EXPECT_GE(gaps, 1) << "the pipe was full for an hour, yet no line was dropped";
}

}  // namespace
}  // namespace e2e
