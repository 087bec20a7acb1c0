/*
 * Starts the reference service as a child on port 0, reads the port it reports on its first output
 * line, and stops it on destruction. DevOrigin sets D7OVERE_DEV_ORIGIN for its lifetime and
 * removes it afterwards.
 */
#include "support/DevService.h"

#include "platform/CStringArray.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace testsupport {

DevService::DevService(const std::string& dataFolder, const std::string& updateFile,
                       const std::vector<std::string>& moreArguments) {
    // Port 0 lets the service pick a free port, which Start reads back.
    std::vector<std::string> args = {D7_DEVSERVICE, "--port", "0", "--data", dataFolder};
    if (!updateFile.empty()) {
        args.push_back("--update");
        args.push_back(updateFile);
    }
    args.insert(args.end(), moreArguments.begin(), moreArguments.end());
    Start(std::move(args));
}

DevService::DevService(const Tls& tls) {
    // Must be set before Start, which matches the announced line against this scheme.
    scheme_ = "https";
    Start({D7_DEVSERVICE, "--port", "0", "--data", D7_DEVSERVICE_DATA, "--cert", tls.certificate,
           "--key", tls.key});
}

void DevService::Start(std::vector<std::string> args) {
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the exec'd program. Only the dup2 copy on stdout, which
    // does not carry the flag, reaches it.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    // Built before fork, so the child only needs to call execve.
    const platform::CStringArray argv(std::move(args));
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The service ends with the test program, however that ends (a crash,
        // or the test runner's time-out killing it), never left running.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl took effect, no death signal would come, so the child
        // quits.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execve(D7_DEVSERVICE, argv.get(), environ);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid_ < 0) {
        ::close(pipeFds[0]);
        pid_ = -1;
        ADD_FAILURE() << "cannot start the reference service";
        return;
    }
    FILE* out = ::fdopen(pipeFds[0], "r");
    char line[128] = {};
    if (out != nullptr && std::fgets(line, sizeof line, out) != nullptr)
        std::sscanf(line, ("listening on " + scheme_ + "://127.0.0.1:%d").c_str(), &port_);
    if (out != nullptr)
        std::fclose(out);
    if (port_ <= 0)
        ADD_FAILURE() << "the reference service did not start: " << line;
}

DevService::~DevService() {
    // Nothing to stop when fork failed or Start never forked.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::string DevService::origin(const std::string& host) const {
    return scheme_ + "://" + host + ":" + std::to_string(port_);
}

DevOrigin::DevOrigin(const std::string& origin) {
    ::setenv("D7OVERE_DEV_ORIGIN", origin.c_str(), 1);
}
DevOrigin::~DevOrigin() {
    ::unsetenv("D7OVERE_DEV_ORIGIN");
}

} // namespace testsupport
