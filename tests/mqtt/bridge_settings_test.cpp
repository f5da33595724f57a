// mqtt.conf as the bridge reads it: the format and keys of mqtt.sh, the
// password file's permissions, and names that stay plain topic levels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mqtt/bridge_settings.h"

namespace {

bool parse(const std::string& text, BridgeSettings& settings, std::string& error)
{
    return parse_bridge_settings(text, "mqtt.conf", "pi-host", settings, error);
}

TEST(BridgeSettings, ReadsTheKeysOfMqttSh)
{
    BridgeSettings settings;
    std::string error;
    ASSERT_TRUE(
        parse("# a comment\n\nhost=broker.lan\nusername=halvory\npassword= pass=word \n"
              "tls=on\ncafile=/etc/halvory/ca.crt\nnode=Room B.2\ndiscovery_prefix=ha/test",
              settings, error))
        << error;
    EXPECT_EQ(settings.host, "broker.lan");
    EXPECT_EQ(settings.port, 8883);
    EXPECT_EQ(settings.username, "halvory");
    // The value is the rest of the line, spaces and "=" included.
    EXPECT_EQ(settings.password, " pass=word ");
    EXPECT_TRUE(settings.tls);
    EXPECT_EQ(settings.cafile, "/etc/halvory/ca.crt");
    EXPECT_EQ(settings.node, "Room_B_2");
    EXPECT_EQ(settings.discovery_prefix, "ha/test");
}

TEST(BridgeSettings, DefaultsAndTheHostNameAsNode)
{
    BridgeSettings settings;
    std::string error;
    ASSERT_TRUE(parse("", settings, error)) << error;
    EXPECT_EQ(settings.host, "localhost");
    EXPECT_EQ(settings.port, 1883);
    EXPECT_FALSE(settings.tls);
    EXPECT_EQ(settings.node, "pi-host");
    EXPECT_EQ(settings.discovery_prefix, "homeassistant");
    ASSERT_TRUE(parse("port=1884\n", settings, error)) << error;
    EXPECT_EQ(settings.port, 1884);
}

TEST(BridgeSettings, NamesCannotCarryWildcardsOrLevels)
{
    EXPECT_EQ(topic_safe_name("a/b+c#d"), "a_b_c_d");
    EXPECT_EQ(topic_safe_name("K\xC3\xBC"
                              "che"),
              "K__che");
    EXPECT_EQ(topic_safe_name(""), "halvory");
}

TEST(BridgeSettings, RefusesWhatIsWrong)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"host=a\npasword=x\n", "mqtt.conf:2: unknown key 'pasword'"},
        {"host\n", "mqtt.conf:1: not a key=value line"},
        {" host=a\n", "mqtt.conf:1: unknown key ' host'"},
        {"tls=yes\n", "mqtt.conf: tls must be on or off, not 'yes'"},
        {"port=80a\n", "mqtt.conf: port must be a number from 1 to 65535, not '80a'"},
        {"port=65536\n", "mqtt.conf: port must be a number from 1 to 65535, not '65536'"},
        {"port=0\n", "mqtt.conf: port must be a number from 1 to 65535, not '0'"},
        {"discovery_prefix=home/#\n", "mqtt.conf: discovery_prefix 'home/#' is not a plain topic"},
        {"discovery_prefix=\n", "mqtt.conf: discovery_prefix '' is not a plain topic"},
    };
    for (const Case& c : cases) {
        BridgeSettings settings;
        std::string error;
        EXPECT_FALSE(parse(c.text, settings, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(BridgeSettings, TheFileMustBeItsOwnersAlone)
{
    char folder[] = "/tmp/bridge_settings_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/mqtt.conf";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const char text[] = "host=127.0.0.1\npassword=secret\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);

    BridgeSettings settings;
    std::string error;
    EXPECT_TRUE(read_bridge_settings(path.c_str(), settings, error)) << error;
    EXPECT_EQ(settings.password, "secret");
    for (const mode_t mode : {0640, 0604, 0660}) {
        chmod(path.c_str(), mode);
        EXPECT_FALSE(read_bridge_settings(path.c_str(), settings, error)) << mode;
        EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    }
    // systemd's copy for the service, readable by it through an ACL.
    setenv("CREDENTIALS_DIRECTORY", folder, 1);
    EXPECT_TRUE(read_bridge_settings(path.c_str(), settings, error)) << error;
    unsetenv("CREDENTIALS_DIRECTORY");
    EXPECT_FALSE(read_bridge_settings(folder, settings, error));
    EXPECT_EQ(error, std::string(folder) + " is not a regular file");
    unlink(path.c_str());
    EXPECT_FALSE(read_bridge_settings(path.c_str(), settings, error));
    EXPECT_EQ(error, "cannot read " + path + ": No such file or directory");
    rmdir(folder);
}

TEST(BridgeSettings, RefusesWhatIsNoRegularFileWithoutWaitingOnIt)
{
    char folder[] = "/tmp/bridge_settings_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // A FIFO with no writer: opened for reading, it would wait for one.
    const std::string fifo = std::string(folder) + "/mqtt.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A stall ends the test rather than hanging it.
    alarm(10);
    for (const std::string& path : {fifo, std::string("/dev/null"), std::string(folder)}) {
        BridgeSettings settings;
        std::string error;
        EXPECT_FALSE(read_bridge_settings(path.c_str(), settings, error)) << path;
        EXPECT_EQ(error, path + " is not a regular file");
    }
    alarm(0);
    unlink(fifo.c_str());
    rmdir(folder);
}

}  // namespace
