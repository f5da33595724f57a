// The hub's commands on their way to the controller, against a stand-in for
// the controller on a real command socket: which command each topic and
// payload makes, the states that the answers give, and what is dropped
// (retained commands, other payloads, anything while the controller is down),
// each cause said once a minute at most and nothing kept for later.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "mqtt/hub_commands.h"

namespace {

// The controller's side of the socket: takes each client's line, and answers
// what answer() gives for it ("" for no answer at all).
class StandInController {
public:
    explicit StandInController(const std::string& path) : _path(path) {}
    ~StandInController()
    {
        stop();
        for (const int fd : _silent) close(fd);
    }

    void start()
    {
        _listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, _path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << strerror(errno);
        ASSERT_EQ(listen(_listener, 16), 0);
    }
    void stop()
    {
        if (_listener < 0) return;
        close(_listener);
        unlink(_path.c_str());
        _listener = -1;
    }

    void serve()
    {
        if (_listener < 0) return;
        for (int fd; (fd = accept(_listener, nullptr, nullptr)) >= 0;) {
            char line[64] = {};
            pollfd ready{fd, POLLIN, 0};
            poll(&ready, 1, 1000);
            const ssize_t got = recv(fd, line, sizeof line - 1, 0);
            const std::string request(line, got > 0 ? static_cast<size_t>(got) : 0);
            received.push_back(request);
            const std::string reply = answer(request);
            if (reply.empty()) {
                _silent.push_back(fd);
                continue;
            }
            send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(fd);
        }
    }

    std::vector<std::string> received;
    std::string status = "light off auto on hold off\n";
    std::function<std::string(const std::string&)> answer = [this](const std::string& request) {
        return request == "status\n" ? status : std::string("ok\n");
    };

private:
    std::string _path;
    int _listener = -1;
    std::vector<int> _silent;
};

// A folder of its own for each process, for the socket.
std::string socket_path()
{
    static const std::string path = [] {
        char folder[] = "/tmp/hub-commands-XXXXXX";
        return std::string(mkdtemp(folder)) + "/halvory.sock";
    }();
    return path;
}

class HubCommandsTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { rmdir(socket_path().substr(0, socket_path().rfind('/')).c_str()); }

    // Ticks, lets the controller serve, and takes its answers, until the
    // link has nothing left to do.
    void settle()
    {
        for (int round = 0; round < 20; ++round) {
            commands.tick(now_ms);
            controller.serve();
            ControllerLink& link = commands.link();
            if (link.fd() < 0) {
                if (link.idle()) return;
                continue;
            }
            pollfd ready{link.fd(), link.events(), 0};
            if (poll(&ready, 1, 100) > 0) link.handle(ready.revents, now_ms);
            if (link.fd() >= 0 && controller.received.size() > 0 && ready.revents == 0) return;  // a silent controller
        }
    }
    void publish(const std::string& topic, const std::string& payload, bool retained = false)
    {
        commands.message(topic, payload, retained, true, now_ms);
    }

    int64_t now_ms = 1000000;
    RoomStates states;
    std::vector<std::string> lines;
    HubCommands commands{"room", socket_path(), states, [this](const std::string& line) { lines.push_back(line); }};
    StandInController controller{socket_path()};
};

constexpr char light_topic[] = "halvory/room/light/set";
constexpr char automatic_topic[] = "halvory/room/automatic/set";

TEST_F(HubCommandsTest, EachTopicAndPayloadGivesItsCommandAndTheStatusAfterIt)
{
    struct Case {
        const char* topic;
        const char* payload;
        const char* sent;
    };
    const Case cases[] = {
        {light_topic, "ON", "on\n"},
        {light_topic, "OFF", "off\n"},
        {automatic_topic, "OFF", "auto off\n"},
        {automatic_topic, "ON", "auto on\n"},
    };
    controller.start();
    settle();  // the first probe
    for (const Case& c : cases) {
        controller.received.clear();
        publish(c.topic, c.payload);
        settle();
        EXPECT_EQ(controller.received, (std::vector<std::string>{c.sent, "status\n"})) << c.topic << " " << c.payload;
    }
    EXPECT_EQ(commands.topics(), (std::vector<std::string>{light_topic, automatic_topic}));
    EXPECT_EQ(lines, std::vector<std::string>{"the controller answers on " + commands.link().socket_path()});
}

TEST_F(HubCommandsTest, TheStatusAnswerSetsTheLightAndAutomaticAndMarksThemForPublishing)
{
    controller.status = "light on auto off hold on\n";
    controller.start();
    commands.broker_connected();
    settle();
    EXPECT_EQ(states.state(Entity::light).payload, "ON");
    EXPECT_EQ(states.state(Entity::automatic).payload, "OFF");
    EXPECT_TRUE(states.take_change(Entity::light));
    EXPECT_TRUE(states.take_change(Entity::automatic));
    // Asked again (a new connection to the broker): published again, the
    // same states or not.
    commands.broker_connected();
    settle();
    EXPECT_TRUE(states.take_change(Entity::light));
    EXPECT_TRUE(states.take_change(Entity::automatic));
}

TEST_F(HubCommandsTest, RetainedCommandsAndOtherPayloadsAreDroppedWithOneLineAMinute)
{
    controller.start();
    settle();
    controller.received.clear();
    lines.clear();
    publish(light_topic, "ON", true);
    publish(light_topic, "ON", true);
    publish(automatic_topic, "TOGGLE");
    publish(automatic_topic, std::string(1000, '\x01'));
    publish("halvory/other/light/set", "ON");  // not a topic of this node
    publish(light_topic, "");                  // a retained command removed
    settle();
    EXPECT_TRUE(controller.received.empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "ignored the retained command 'ON' on halvory/room/light/set (the hub must publish commands without "
              "retain)");
    EXPECT_EQ(lines[1], "dropped 'TOGGLE' on halvory/room/automatic/set: a command is ON or OFF");

    now_ms += drop_line_period_ms - 1;
    publish(light_topic, "OFF", true);
    EXPECT_EQ(lines.size(), 2u);
    now_ms += 1;
    publish(light_topic, "OFF", true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2],
              "ignored the retained command 'OFF' on halvory/room/light/set (the hub must publish commands without "
              "retain) (and 2 more since the last line of its kind)");
}

TEST_F(HubCommandsTest, WhileTheControllerIsDownCommandsAreDroppedNeverKept)
{
    // No socket: the first probe finds the controller down, which is not
    // said before it was ever reached (the bridge may start first).
    settle();
    ASSERT_EQ(commands.link().reach(), ControllerLink::Reach::down);
    EXPECT_TRUE(lines.empty());
    for (int i = 0; i < 5; ++i) publish(light_topic, "ON");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "dropped the command 'ON' on halvory/room/light/set: the controller is down (no command "
              "socket at " +
                  commands.link().socket_path() + ")");

    // Probes go on while it is down, one every probe_period_ms.
    EXPECT_EQ(commands.next_tick_ms(now_ms), now_ms + probe_period_ms);
    controller.start();
    now_ms += probe_period_ms;
    settle();
    EXPECT_EQ(commands.link().reach(), ControllerLink::Reach::up);
    // What came while it was down is gone: the controller is only asked
    // for its states.
    EXPECT_EQ(controller.received, std::vector<std::string>{"status\n"});
    EXPECT_EQ(lines.back(), "the controller answers on " + commands.link().socket_path());

    // Its service stops: down at once, without a probe. A minute after the
    // last line of its kind, a drop is said again, with the count of those
    // that were not.
    now_ms += drop_line_period_ms;
    commands.controller_stopped();
    publish(automatic_topic, "OFF");
    EXPECT_EQ(lines[lines.size() - 2],
              "the controller is down (its service stopped): the hub's commands are dropped "
              "until it answers");
    EXPECT_EQ(lines.back(),
              "dropped the command 'OFF' on halvory/room/automatic/set: the controller is down (its "
              "service stopped) (and 4 more since the last line of its kind)");
}

TEST_F(HubCommandsTest, ARefusalOrASilentControllerIsSaidAndTheLoopGoesOn)
{
    controller.start();
    settle();
    lines.clear();
    controller.answer = [](const std::string& request) {
        return request == "off\n" ? std::string() : std::string("refused: not allowed\n");
    };
    publish(light_topic, "ON");
    settle();
    // The same cause a minute later, for the status asked at a connection.
    now_ms += drop_line_period_ms;
    commands.broker_connected();
    settle();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "the controller refused the command 'on': 'not allowed'");
    EXPECT_EQ(lines[1], "the controller refused the command 'status': 'not allowed'");
    lines.erase(lines.begin());

    publish(light_topic, "OFF");
    settle();
    EXPECT_GE(commands.link().fd(), 0);  // waiting for the answer, without blocking
    EXPECT_EQ(commands.next_tick_ms(now_ms), now_ms + answer_time_limit_ms);
    now_ms += answer_time_limit_ms;
    commands.tick(now_ms);
    EXPECT_LT(commands.link().fd(), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "dropped the command 'off': no answer from the controller within 5 s");
    EXPECT_EQ(commands.link().reach(), ControllerLink::Reach::up);
}

}  // namespace
