// Who may command the controller: root, the controller's own user, and the
// members of the group `halvory`, by the peer's kernel credentials
// (SO_PEERCRED for its user and primary group, SO_PEERGROUPS for the rest),
// never by anything the peer says.
#pragma once

#include <sys/types.h>

constexpr char command_group_name[] = "halvory";

// The group's id, looked up once at the start; false when there is no such
// group, and then only root and the controller's own user are allowed.
bool find_command_group(gid_t* group);

// Whether the peer on a connected Unix socket may command.
bool peer_allowed(int fd, bool have_group, gid_t group);
