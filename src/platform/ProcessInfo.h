#pragma once

#include <string>

namespace platform {

// Full path of the running program file (from /proc/self/exe); empty when the
// system cannot tell.
std::string ExecutablePath();

// The program file's name without folder and extension: the application's name,
// used as message box caption and HTTP user agent.
std::string ApplicationName();

} // namespace platform
