#include "app/command_peer.h"

#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

namespace {

// A peer in more groups than this is judged by its first ones; the kernel
// then says ERANGE and the peer is refused unless its user or primary group
// allows it.
constexpr size_t max_peer_groups = 256;
gid_t peer_groups[max_peer_groups];

bool in_supplementary_groups(int fd, gid_t group)
{
    socklen_t length = sizeof peer_groups;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer_groups, &length) != 0) return false;
    const size_t count = length / sizeof(gid_t);
    for (size_t i = 0; i < count; ++i)
        if (peer_groups[i] == group) return true;
    return false;
}

}  // namespace

bool find_command_group(gid_t* group)
{
    const struct group* entry = getgrnam(command_group_name);
    if (entry == nullptr) return false;
    *group = entry->gr_gid;
    return true;
}

bool peer_allowed(int fd, bool have_group, gid_t group)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    if (peer.uid == 0 || peer.uid == geteuid()) return true;
    if (!have_group) return false;
    return peer.gid == group || in_supplementary_groups(fd, group);
}
