/*
 * Starts the helper programs the tray tests need and ends them again. Child::Start forks and execs
 * argv, and the child gets SIGKILL if its parent dies. Stop sends SIGTERM and reaps; Wait only
 * reaps. Both then set pid -1, so later calls and the destructor do nothing. XServer::Start runs
 * Xvfb with -displayfd on a pipe and forms the display name from the digits it writes.
 */
#include "tray/XChild.h"

#include "platform/CStringArray.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace traytest {

std::optional<Child> Child::Start(const std::vector<std::string>& argv, int keepFd) {
    const platform::CStringArray args(argv);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl, no signal would come; a changed parent means leave at
        // once.
        if (::getppid() != parent)
            ::_exit(127);
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execvp(args.get()[0], args.get());
        ::_exit(127);
    }
    return Child(pid);
}

Child::~Child() {
    Stop();
}

void Child::Stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

bool Child::Wait() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    pid_t ended = 0;
    do {
        ended = ::waitpid(pid_, &status, 0);
    } while (ended < 0 && errno == EINTR);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<XServer> XServer::Start() {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    std::optional<Child> child = Child::Start({"Xvfb", "-displayfd", std::to_string(report[1]),
                                               "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                                              report[1]);
    ::close(report[1]);
    std::string number;
    char c = 0;
    // Reads up to the newline: "1\n" gives ":1". If Xvfb ends without writing, read returns 0, and
    // the empty number fails the start.
    while (child && ::read(report[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(report[0]);
    if (!child || number.empty())
        return std::nullopt;
    return XServer(std::move(*child), ":" + number);
}

} // namespace traytest
