// Who may command, by the peer's kernel credentials: a client in a process of
// its own, as another user with chosen groups, connects to a real socket; the
// controller's check judges the connection it accepts.
#include "app/command_peer.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uid_t other_user = 65534;
constexpr gid_t command_group = 4711;
constexpr gid_t unrelated_group = 4712;

struct PeerCase {
    const char* name;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    bool have_group;
    bool allowed;
};

class PeerAllowed : public testing::TestWithParam<PeerCase> {};

// Whether this kernel tells a socket's peer's supplementary groups, tried in
// a child in two such groups. Linux has since 4.13; qemu-user, which runs the
// cross builds' tests, makes room for one group only and answers ERANGE. The
// kernel sorts the groups, hence the sum.
bool peer_groups_told()
{
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {unrelated_group, command_group};
        int pair[2];
        if (setgroups(2, groups) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) _exit(1);
        gid_t told[64];
        socklen_t length = sizeof told;
        const bool ok = getsockopt(pair[0], SOL_SOCKET, SO_PEERGROUPS, told, &length) == 0 && length == sizeof groups &&
                        told[0] + told[1] == groups[0] + groups[1];
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Accepts one connection from a child that becomes the case's user first.
TEST_P(PeerAllowed, JudgedByTheCredentialsOfTheConnection)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another user";
    const PeerCase& c = GetParam();
    if (c.allowed && c.gid != command_group && c.uid != 0 && !peer_groups_told())
        GTEST_SKIP() << "this kernel (or emulator) does not tell a peer's supplementary groups";
    char folder[] = "/tmp/halvory-peer-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/peer.sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // The path's mode is no part of the check: anyone may connect here.
    chmod(folder, 0755);
    chmod(path.c_str(), 0666);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgroups(c.groups.size(), c.groups.data()) != 0 || setgid(c.gid) != 0 || setuid(c.uid) != 0) _exit(1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(2);
        char byte;
        // Held open until the test has judged it.
        const ssize_t got = read(fd, &byte, 1);
        _exit(got >= 0 ? 0 : 3);
    }
    // Bounded: a child that could not connect must not hold the test.
    pollfd waiting{listener, POLLIN, 0};
    const int accepted = poll(&waiting, 1, 10000) == 1 ? accept(listener, nullptr, nullptr) : -1;
    if (accepted < 0) kill(child, SIGKILL);
    EXPECT_GE(accepted, 0);
    EXPECT_EQ(peer_allowed(accepted, c.have_group, command_group), c.allowed);
    close(accepted);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(listener);
    unlink(path.c_str());
    rmdir(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, PeerAllowed,
    testing::Values(
        PeerCase{"root", 0, 0, {}, true, true}, PeerCase{"another_user", other_user, other_user, {}, true, false},
        PeerCase{"a_member_by_its_primary_group", other_user, command_group, {}, true, true},
        PeerCase{
            "a_member_by_a_supplementary_group", other_user, other_user, {unrelated_group, command_group}, true, true},
        PeerCase{"in_other_groups_only", other_user, other_user, {unrelated_group}, true, false},
        PeerCase{"no_such_group_on_the_system", other_user, command_group, {command_group}, false, false}),
    [](const testing::TestParamInfo<PeerCase>& peer) { return std::string(peer.param.name); });

}  // namespace
