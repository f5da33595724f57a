// A light script that never ends is ended, its whole session with it, once it
// has run for 60 s, and the loop goes on: its failure line gives the status
// of the ended shell (SIGKILL's, 9), the loop catches up on its 300 ms grid
// in the cycles after, and no process of the script's session is left. A
// script that ends just under the limit is not ended. The limit is on the
// real clock, so these runs take a real minute: they run side by side, in
// one test.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_run.h"
#include "grid_check.h"

namespace e2e {
namespace {

constexpr long long limit_us = 60LL * 1000 * 1000;

// The session a process belongs to, or -1 (gone, or a zombie).
long session_of(const std::string& pid)
{
    const std::string stat = read_whole("/proc/" + pid + "/stat");
    const auto paren = stat.rfind(')');
    char state = '\0';
    long parent = 0, group = 0, session = -1;
    if (paren == std::string::npos ||
        std::sscanf(stat.c_str() + paren + 1, " %c %ld %ld %ld", &state, &parent, &group, &session) != 4 ||
        state == 'Z')
        return -1;
    return session;
}

std::vector<std::string> processes_of_session(long session)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name[0] >= '0' && name[0] <= '9' && session_of(name) == session) found.push_back(name);
    }
    return found;
}

struct LimitCase {
    std::string name;
    std::string first_run;  // what the script's first run does; later runs end at once
    bool ended;
};

struct LimitResult {
    RunResult run;
    long shell = -1;
};

// The script and the launch of one case. Made before any run starts: a
// script still open for writing while another thread forks could not be
// executed (ETXTBSY).
Launch prepare(const Sandbox& box, const LimitCase& limit)
{
    box.script("halvory-sim.sh", "if [ ! -e first.done ]; then\n    touch first.done\n    echo $$ >shell.pid\n" +
                                     limit.first_run + "fi\nexit 0\n");
    Launch launch = sim_launch(box, "at 0 lux 5\nat 90 end\n");
    launch.env = {"HALVORY_SIM_TRACE_EXTRA=sleep"};
    launch.timeout_seconds = 150;
    return launch;
}

void check(const LimitCase& limit, const LimitResult& result)
{
    SCOPED_TRACE(limit.name);
    const RunResult& r = result.run;
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> scripts = of_kind(r.trace, "script");
    ASSERT_FALSE(scripts.empty());
    const std::string& first_run = scripts.front();
    const std::string failure = "system(\"./halvory-sim.sh off\") = 9\n";
    const bool reported = r.out.find(failure) != std::string::npos;
    EXPECT_EQ(reported, limit.ended) << r.out;
    EXPECT_EQ(first_run.substr(first_run.find(' ') + 1), limit.ended ? "script off 9" : "script off 0");

    // The run's simulated length: from its start to the loop's next sleep,
    // which a cycle behind the grid returns from at once.
    long long run_us = -1;
    for (const std::string& line : r.trace)
        if (line.find(" sleep ") != std::string::npos && line_us(line) > line_us(first_run)) {
            run_us = line_us(line) - line_us(first_run);
            break;
        }
    if (limit.ended) {
        EXPECT_GE(run_us, limit_us);
        // Ended at the limit, not long after (a busy machine's kill and reap).
        EXPECT_LT(run_us, limit_us + 5LL * 1000 * 1000);
    } else {
        EXPECT_LT(run_us, limit_us);
    }
    EXPECT_TRUE(grid_holds(r.trace, 0, {{line_us(first_run), run_us}}));
    ASSERT_GT(result.shell, 0);
    EXPECT_EQ(processes_of_session(result.shell), std::vector<std::string>{}) << "left of the script's session";
}

TEST(ScriptLimit, AHangingScriptIsEndedAtTheLimitAndOneJustUnderItIsNot)
{
    const std::vector<LimitCase> cases = {
        {"sleeps_forever", "    sleep 100000\n", true},
        {"stops_its_shell", "    kill -STOP $$\n", true},
        {"background_child_and_wait", "    sleep 100000 &\n    wait\n", true},
        {"just_under_the_limit", "    sleep 55\n", false},
    };
    std::vector<std::unique_ptr<Sandbox>> boxes;
    std::vector<Launch> launches;
    for (const LimitCase& limit : cases) {
        boxes.push_back(std::make_unique<Sandbox>());
        launches.push_back(prepare(*boxes.back(), limit));
    }
    std::vector<LimitResult> results(cases.size());
    std::vector<std::thread> runs;
    for (size_t i = 0; i < cases.size(); ++i)
        runs.emplace_back([&, i] { results[i].run = run(*boxes[i], launches[i]); });
    for (std::thread& run : runs) run.join();
    for (size_t i = 0; i < cases.size(); ++i) results[i].shell = std::atol(boxes[i]->read("shell.pid").c_str());
    for (size_t i = 0; i < cases.size(); ++i) check(cases[i], results[i]);
}

// A script that leaves a child behind and exits does not hold the loop: the
// controller waits for the script's shell only. The child is not ended; it
// lives on in the script's session (the test ends it).
TEST(ScriptLimit, AChildLeftBehindDoesNotHoldTheLoopAndIsNotEnded)
{
    Sandbox box;
    box.script("halvory-sim.sh", "sleep 100000 >/dev/null 2>&1 &\necho $! >>children.pid\nexit 0\n");
    Launch launch = sim_launch(box, "at 0 lux 5\nat 30 end\n");
    launch.env = {"HALVORY_SIM_TRACE_EXTRA=sleep"};
    const RunResult r = run(box, launch);
    const std::vector<std::string> children = split_lines(box.read("children.pid"));
    int alive = 0;
    for (const std::string& child : children) {
        if (session_of(child) > 0) ++alive;
        ::kill(std::atoi(child.c_str()), SIGKILL);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    // Every 10 s, as with any script that ends at once.
    EXPECT_GE(of_kind(r.trace, "script").size(), 3u);
    EXPECT_EQ(of_kind(r.trace, "script").size(), children.size());
    EXPECT_TRUE(grid_holds(r.trace));
    EXPECT_EQ(alive, static_cast<int>(children.size()));
    EXPECT_LT(r.took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace e2e
