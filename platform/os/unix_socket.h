// Unix-domain socket helpers the program's local channels share: the address of a socket file
// and the peer checks that keep another user's process off a channel.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <string>

namespace sarnovel::platform {

// Fills `addr` for the socket file `path`; false when the path does not fit (with its NUL).
bool MakeUnixAddress(const std::string& path, sockaddr_un* addr);

// The connected peer's user and process ids (SO_PEERCRED); false when they cannot be read.
bool PeerCredentials(int fd, uid_t* uid, pid_t* pid);

// Whether the connected peer runs as this process's effective user.
bool PeerIsSameUser(int fd);

}  // namespace sarnovel::platform
