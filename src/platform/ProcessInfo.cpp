/*
 * Reads the program's path from the /proc/self/exe link and strips the folder and the last
 * extension from it to name the application.
 */
#include "platform/ProcessInfo.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string ApplicationName() {
    std::string path = ExecutablePath();
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    // dot > 0 keeps a name that starts with a dot whole; "vpn.bin" gives vpn.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

} // namespace platform
