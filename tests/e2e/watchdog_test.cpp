// The watchdog's messages come from the control loop alone: while a light
// script hangs, or has stopped the controller, none arrives, and they come
// again once the loop runs again. A datagram socket of the test stands for
// systemd's; the simulator runs on the real clock, with a watchdog time of
// 0.6 s, so that a message is due in every cycle.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "e2e_run.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

// Every run writes its parent's pid (the shell that the controller started);
// the run after the test asks for it (by the file "trap") hangs until
// "release" appears, or stops its parent, which the controller waits for.
constexpr char trapping_script[] =
    "echo $PPID >parent.pid\n"
    "if [ -e trap ]; then\n"
    "    rm trap\n"
    "    if [ \"$(cat trap.kind)\" = stop ]; then kill -STOP $PPID; exit 0; fi\n"
    "    touch hanging\n"
    "    while [ ! -e release ]; do sleep 0.05; done\n"
    "fi\n"
    "exit 0\n";

class SystemdSocket {
public:
    explicit SystemdSocket(const std::string& path) : _fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    }
    ~SystemdSocket() { ::close(_fd); }

    // The next message within the time; "" when none came.
    std::string next(milliseconds within)
    {
        pollfd entry = {_fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(within.count())) <= 0) return "";
        char text[256];
        const ssize_t n = ::recv(_fd, text, sizeof text, 0);
        return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
    }
    void drop_waiting()
    {
        while (!next(milliseconds(0)).empty()) continue;
    }

private:
    int _fd;
};

std::string stat_of(int pid)
{
    return read_whole("/proc/" + std::to_string(pid) + "/stat");
}

char process_state(int pid)
{
    const std::string stat = stat_of(pid);
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// The test's own child (the controller: run() starts nothing else), or -1.
// Found by its parent, not its name, which an emulator may change.
int own_child()
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        const std::string stat = pid > 0 ? stat_of(pid) : "";
        const auto paren = stat.rfind(')');
        int parent = -1;
        if (paren != std::string::npos && std::sscanf(stat.c_str() + paren + 1, " %*c %d", &parent) == 1 &&
            parent == ::getpid())
            found = pid;
    }
    ::closedir(proc);
    return found;
}

template <class Condition>
bool within(milliseconds limit, Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// Runs the controller until the loop has been caught in the trap and let
// out again; returns what arrived meanwhile.
void watch_a_hanging_run(const std::string& kind)
{
    Sandbox box;
    box.script("halvory-sim.sh", trapping_script);
    box.write("halvory-sim.conf", "light_ctrl_cycle=1\n");
    box.write("trap.kind", kind + "\n");
    const std::string socket_path = box.root() + "/notify";
    SystemdSocket systemd(socket_path);
    Launch launch = sim_launch(box, "at 300 end\n");
    launch.with_trace = false;
    launch.env = {"HALVORY_SIM_CLOCK=real", "NOTIFY_SOCKET=" + socket_path, "WATCHDOG_USEC=600000"};
    RunResult result;
    std::thread controller([&] { result = run(box, launch); });
    int parent = -1;
    // Whatever happens below, the script's parent is let go and the
    // controller ended.
    auto finish = [&] {
        box.write("release", "");
        if (parent > 0) ::kill(parent, SIGCONT);
        const int simulator = own_child();
        if (simulator > 0) ::kill(simulator, SIGKILL);
        controller.join();
    };

    EXPECT_EQ(systemd.next(milliseconds(20000)), "READY=1");
    EXPECT_EQ(systemd.next(milliseconds(20000)), "WATCHDOG=1");
    EXPECT_TRUE(within(milliseconds(20000), [&] { return box.exists("parent.pid"); }));
    parent = std::atoi(box.read("parent.pid").c_str());

    box.write("trap", "");
    const bool caught = within(milliseconds(20000), [&] {
        if (kind != "stop") return box.exists("hanging");
        parent = std::atoi(box.read("parent.pid").c_str());  // the trapping run's own
        return process_state(parent) == 'T';
    });
    EXPECT_TRUE(caught) << "the light script never ran the trap";
    if (caught) {
        // Sent before the script began; from now on the loop is held.
        systemd.drop_waiting();
        EXPECT_EQ(systemd.next(milliseconds(1500)), "") << "an alive message while the loop hangs";
        if (kind == "stop")
            ::kill(parent, SIGCONT);
        else
            box.write("release", "");
        EXPECT_EQ(systemd.next(milliseconds(20000)), "WATCHDOG=1") << "no alive message after the hang";
    }
    finish();
}

TEST(Watchdog, NoAliveMessageWhileTheScriptHangsAgainAfterIt)
{
    watch_a_hanging_run("hang");
}

TEST(Watchdog, NoAliveMessageWhileTheScriptHasStoppedTheController)
{
    watch_a_hanging_run("stop");
}

}  // namespace
}  // namespace e2e
