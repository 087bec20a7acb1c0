#include "platform/Launcher.h"

#include "platform/CStringArray.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace platform {

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    const CStringArray argv(std::move(owned));

    pid_t child = 0;
    int rc = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.get(), environ);
    if (rc != 0)
        return false;
    // Reap the child whenever it ends so that it leaves no zombie behind; the
    // caller goes on at once.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool OpenUrl(const std::string& url) {
    const char* opener = std::getenv("D7OVERE_URL_OPENER");
    return StartProgram(opener != nullptr && *opener != '\0' ? opener : "xdg-open", {url});
}

} // namespace platform
