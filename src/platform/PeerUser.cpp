/*
 * Asks the kernel, through SO_PEERCRED, which uid is at the other end of a local socket, and
 * compares it with this process's effective uid.
 */
#include "platform/PeerUser.h"

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

std::optional<uid_t> PeerUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool PeerIsThisUser(int fd) {
    const std::optional<uid_t> user = PeerUser(fd);
    return user.has_value() && *user == ::geteuid();
}

} // namespace platform
