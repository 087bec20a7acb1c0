#pragma once

#include <string>
#include <vector>

// Starting other programs, never through a shell: arguments reach the program
// as they are, whatever characters they hold.
namespace platform {

// Starts `program` (searched on PATH when it holds no '/') with `arguments` and
// returns at once; the child is reaped in the background. False when it could
// not be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments);

// Hands `url` to the desktop's URL handler (xdg-open; the environment variable
// D7OVERE_URL_OPENER names another handler). The caller does not wait.
bool OpenUrl(const std::string& url);

} // namespace platform
