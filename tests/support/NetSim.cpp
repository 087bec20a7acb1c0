/*
 * Runs the netsim tool as a child process whose lifetime is tied to this object. The constructor
 * spawns it with a lifeline pipe as stdin and a second pipe as stdout, then waits up to
 * kStartLimit for its first line, which must be "ready NAME". The destructor closes the lifeline,
 * waits for the exit and escalates to SIGTERM and then SIGKILL, and removes the temporary request
 * log that netsim writes and Requests reads. Inside moves the calling thread into a namespace with
 * setns and returns it to the namespace it saved.
 */
#include "support/NetSim.h"
#include "support/ChildProcess.h"
#include "support/TestNamespaces.h"

#include "platform/CStringArray.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(10);

} // namespace

std::string NetSim::Unavailable() {
    if (std::string why = namespaces::Unavailable(); !why.empty())
        return why;
    if (::access("/dev/net/tun", R_OK | W_OK) != 0)
        return "no TUN device (/dev/net/tun)";
    if (!Executable("/usr/sbin/ip") && !Executable("/sbin/ip") && !Executable("/usr/bin/ip") &&
        !Executable("/bin/ip"))
        return "iproute2's \"ip\" is not installed";
    if (!Executable(D7_NETSIM))
        return std::string("netsim is not built: ") + D7_NETSIM;
    return {};
}

NetSim::NetSim(const std::vector<std::string>& nodes) {
    // mkstemp creates a file with a unique name; it is closed at once because netsim writes it and
    // Requests reopens it by path.
    char logTemplate[] = "/tmp/d7netsim-log.XXXXXX";
    int logFd = ::mkstemp(logTemplate);
    if (logFd < 0) {
        error_ = "cannot make the request log";
        return;
    }
    ::close(logFd);
    logPath_ = logTemplate;

    int lifeline[2];
    int output[2];
    // O_CLOEXEC keeps the pipe ends out of netsim, except the two that dup2 copies onto its stdin
    // and stdout, since dup2 copies do not carry the flag.
    if (::pipe2(lifeline, O_CLOEXEC) != 0) {
        error_ = "pipe";
        return;
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(lifeline[0]);
        ::close(lifeline[1]);
        error_ = "pipe";
        return;
    }
    std::vector<std::string> args = {D7_NETSIM, "--lifeline", "--log", logPath_};
    args.insert(args.end(), nodes.begin(), nodes.end());
    const platform::CStringArray argv(std::move(args));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, lifeline[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    int rc = ::posix_spawn(&pid_, D7_NETSIM, &actions, nullptr, argv.get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(lifeline[0]);
    ::close(output[1]);
    // The write end is kept even when the spawn fails, so the destructor is the one place that
    // closes it.
    lifeline_ = lifeline[1];
    if (rc != 0) {
        pid_ = -1;
        ::close(output[0]);
        error_ = "cannot start netsim";
        return;
    }

    // netsim prints "ready NAME" once its nodes answer.
    std::string line;
    auto until = std::chrono::steady_clock::now() + kStartLimit;
    // Reads until a newline, the deadline, end of file or a read error; the time left is
    // recomputed on each pass, so the whole wait stays within kStartLimit.
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd readable{output[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            break;
        char chunk[128];
        ssize_t got = ::read(output[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        line.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    // For "ready NAME\n", the name starts after the six characters of "ready " and ends before the
    // first newline; anything after that newline is dropped.
    if (line.rfind("ready ", 0) == 0 && line.find('\n') != std::string::npos)
        name_ = line.substr(6, line.find('\n') - 6);
    else
        error_ = "netsim did not start (see its messages above)";
}

NetSim::~NetSim() {
    if (lifeline_ >= 0)
        ::close(lifeline_);
    // Each stage waits up to kStopLimit, so a netsim that ignores both signals holds the
    // destructor for up to 30 seconds.
    if (pid_ > 0 && !WaitForExit(pid_, kStopLimit)) {
        ::kill(pid_, SIGTERM);
        if (!WaitForExit(pid_, kStopLimit)) {
            ::kill(pid_, SIGKILL);
            WaitForExit(pid_, kStopLimit);
        }
    }
    if (!logPath_.empty())
        ::unlink(logPath_.c_str());
}

std::vector<std::string> NetSim::Requests() const {
    std::vector<std::string> lines;
    std::ifstream log(logPath_);
    // A log that cannot be opened, as after a constructor that failed before mkstemp, yields an
    // empty list.
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

// A netsim that is not running gives an empty name, and the other constructor then does nothing.
NetSim::Inside::Inside(const NetSim& network)
    : Inside(network.running() ? network.name() : std::string()) {}

NetSim::Inside::Inside(const std::string& namespaceName) {
    if (namespaceName.empty())
        return;
    // The thread's own namespace is opened first so the destructor can return to it; setns changes
    // only the calling thread.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = ::open(("/run/netns/" + namespaceName).c_str(), O_RDONLY | O_CLOEXEC);
    // entered_ stays false if either open or setns fails, and the destructor then makes no setns
    // call.
    entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        ::close(target);
}

NetSim::Inside::~Inside() {
    if (entered_)
        ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0)
        ::close(home_);
}

} // namespace testsupport
