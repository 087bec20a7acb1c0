#pragma once

#include <sys/types.h>

#include <optional>

namespace platform {

// The user the process at the other end of the connected local socket `fd`
// ran as when it connected or listened (SO_PEERCRED); empty when unknown.
std::optional<uid_t> PeerUser(int fd);

// Whether that user is the effective user of this process.
bool PeerIsThisUser(int fd);

} // namespace platform
