/*
 * Settles the session bus address once and writes it into DBUS_SESSION_BUS_ADDRESS, so every later
 * D-Bus client in the process sees the same choice.
 */
#include "platform/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform {

std::string SettleSessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable that is set but empty counts as unset and is overwritten below.
    if (address != nullptr && *address != '\0')
        return address;
    std::string chosen = kNoSessionBus;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            chosen = "unix:path=" + socket;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", chosen.c_str(), 1);
    return chosen;
}

} // namespace platform
