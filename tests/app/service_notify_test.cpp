#include "app/service_notify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

struct IntervalCase {
    const char* usec;
    const char* pid;  // "self" for the test's own
    int64_t interval_ns;
};

TEST(AliveInterval, AQuarterOfTheWatchdogTimeForThisProcessOnly)
{
    const std::string self = std::to_string(getpid());
    const std::string other = std::to_string(getpid() + 1);
    const IntervalCase cases[] = {
        {"180000000", nullptr, 45000000000},  // three minutes: every 45 s
        {"180000000", "self", 45000000000},
        {"180000000", "other", 0},  // meant for another process
        {"1", nullptr, 250},
        {nullptr, nullptr, 0},
        {"", nullptr, 0},
        {"0", nullptr, 0},
        {"-5", nullptr, 0},
        {" 10", nullptr, 0},
        {"10s", nullptr, 0},
        {"99999999999999999999", nullptr, 0},  // does not fit
        {"1000000", "", 0},
        {"1000000", "12x", 0},
    };
    for (const IntervalCase& c : cases) {
        const char* pid = c.pid == nullptr                   ? nullptr
                          : std::strcmp(c.pid, "self") == 0  ? self.c_str()
                          : std::strcmp(c.pid, "other") == 0 ? other.c_str()
                                                             : c.pid;
        EXPECT_EQ(alive_interval_ns(c.usec, pid, getpid()), c.interval_ns)
            << "WATCHDOG_USEC=" << (c.usec ? c.usec : "(unset)") << " WATCHDOG_PID=" << (pid ? pid : "(unset)");
    }
}

// A datagram socket that stands for systemd's.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& name) : _fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') address.sun_path[0] = '\0';
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '@' ? 0 : 1));
        EXPECT_EQ(bind(_fd, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
    }
    ~NotifySocket() { close(_fd); }

    // The messages that have arrived, without waiting.
    std::vector<std::string> messages()
    {
        std::vector<std::string> got;
        char text[256];
        ssize_t n;
        while ((n = recv(_fd, text, sizeof text, MSG_DONTWAIT)) >= 0) got.emplace_back(text, static_cast<size_t>(n));
        return got;
    }

private:
    int _fd;
};

using Messages = std::vector<std::string>;

class ServiceNotifyTest : public testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        take_service_environment();  // back to no socket
    }

    TempDir dir;
};

TEST_F(ServiceNotifyTest, ReadyAndAliveMessagesAtTheirTimes)
{
    NotifySocket systemd(dir / "notify");
    setenv("NOTIFY_SOCKET", (dir / "notify").c_str(), 1);
    setenv("WATCHDOG_USEC", "2000000", 1);  // alive every 0.5 s
    take_service_environment();

    notify_ready();
    EXPECT_EQ(systemd.messages(), Messages{"READY=1"});
    notify_alive({100, 0});
    notify_alive({100, 499999999});
    EXPECT_EQ(systemd.messages(), Messages{"WATCHDOG=1"});
    notify_alive({100, 500000000});
    notify_alive({100, 700000000});
    notify_alive({101, 0});
    EXPECT_EQ(systemd.messages(), (Messages{"WATCHDOG=1", "WATCHDOG=1"}));
}

TEST_F(ServiceNotifyTest, AbstractSocketName)
{
    const std::string name = "@halvory-test-" + std::to_string(getpid());
    NotifySocket systemd(name);
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    take_service_environment();
    notify_ready();
    notify_alive({1, 0});  // no watchdog: ready only
    EXPECT_EQ(systemd.messages(), Messages{"READY=1"});
}

TEST_F(ServiceNotifyTest, TheLightScriptInheritsNoneOfItsVariables)
{
    NotifySocket systemd(dir / "notify");
    setenv("NOTIFY_SOCKET", (dir / "notify").c_str(), 1);
    setenv("WATCHDOG_USEC", "1000000", 1);
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    setenv("WATCHDOG_ANYTHING", "x", 1);
    const std::string long_name = "WATCHDOG_" + std::string(300, 'L');  // longer than any name buffer
    setenv(long_name.c_str(), "x", 1);
    setenv("KEPT_WATCHDOG_USEC", "1", 1);
    take_service_environment();
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID", "WATCHDOG_ANYTHING", long_name.c_str()})
        EXPECT_EQ(getenv(name), nullptr) << name;
    EXPECT_STREQ(getenv("KEPT_WATCHDOG_USEC"), "1");
    unsetenv("KEPT_WATCHDOG_USEC");
    // The values were taken before they went.
    notify_alive({5, 0});
    EXPECT_EQ(systemd.messages(), Messages{"WATCHDOG=1"});
}

}  // namespace
