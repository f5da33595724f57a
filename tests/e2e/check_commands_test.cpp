// halvory-check's commands line: the command socket of a controller run by
// hand (./halvory.sock), its mode and group, and who may command, with the
// group's members from the system's /etc/group (a fixture tree's).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "check_run.h"
#include "e2e_run.h"

namespace e2e {
namespace {

constexpr gid_t fixture_gid = 4711;

// A socket that a controller bound, with this mode and group.
void bind_socket(const Sandbox& box, mode_t mode, gid_t group)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", box.path("halvory.sock").c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_EQ(chown(address.sun_path, static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod(address.sun_path, mode), 0);
}

std::string system_root(const Sandbox& box, const std::string& group_file)
{
    box.make_dir("root");
    box.make_dir("root/etc");
    box.write("root/etc/group", group_file);
    return box.path("root");
}

TEST(CheckCommands, SocketForTheGroupNamesItsMembers)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the socket a group";
    Sandbox box;
    bind_socket(box, 0660, fixture_gid);
    const std::string root = system_root(box, "root:x:0:\nhalvory:x:" + std::to_string(fixture_gid) + ":alice,bob\n");
    RunResult r = run_check(box, i2c_pins, {}, root);
    EXPECT_EQ(check_line(r, "commands"),
              "ok    commands    ./halvory.sock, mode 0660, group halvory: root, the controller's user and the "
              "group's members: alice,bob");
}

TEST(CheckCommands, SocketWithoutTheGroupWarns)
{
    Sandbox box;
    bind_socket(box, 0600, getegid());
    RunResult r = run_check(box, i2c_pins, {}, system_root(box, "root:x:0:\n"));
    EXPECT_EQ(check_line(r, "commands"),
              "warn  commands    ./halvory.sock, mode 0600: only root and the controller's user may command");
    EXPECT_EQ(todo_of(r, "commands"),
              "no group halvory: sudo addgroup --system halvory, then sudo systemctl restart halvory");
}

}  // namespace
}  // namespace e2e
