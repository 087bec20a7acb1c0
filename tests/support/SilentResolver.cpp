#include "support/SilentResolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {
namespace {

bool WriteText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

bool EnterNamespaces() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int flags = CLONE_NEWNS | CLONE_NEWNET;
    if (uid != 0)
        flags |= CLONE_NEWUSER;
    if (::unshare(flags) != 0)
        return false;
    // The map makes this user root inside. For example, uid 1000 gives "0 1000 1". The kernel
    // requires setgroups to be denied before an unprivileged process writes gid_map.
    if (uid != 0 && (!WriteText("/proc/self/setgroups", "deny") ||
                     !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                     !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
        return false;
    // Making every mount private keeps the later bind mount on /etc/resolv.conf from reaching the
    // host's mount namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool LoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    // Copying at most IFNAMSIZ-1 characters keeps the zero that the value-initialised request
    // already ends with.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first and written back with IFF_UP added, because a new network namespace
    // starts with its loopback down.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// A name server that never answers: the socket exists, so queries are not
// refused at once, and nobody reads it. It stays open until the child ends.
bool SilentNameServer() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool ResolverConfiguration() {
    // mkstemp fills in the X's in place, so `path` names the file it made.
    char path[] = "/tmp/d7resolv.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return false;
    const std::string text = "nameserver 127.0.0.1\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    const bool mounted =
        written && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(path); // the bind mount keeps the file for the namespace's life
    return mounted;
}

} // namespace

int RunWithSilentResolver(const std::function<int()>& body) {
    // Flushing before fork keeps buffered output from being written by both processes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // A failure in any step ends the child with kSilentResolverUnavailable, so the caller can
        // skip.
        if (!EnterNamespaces() || !LoopbackUp() || !SilentNameServer() || !ResolverConfiguration())
            ::_exit(kSilentResolverUnavailable);
        const int code = body();
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    // waitpid is retried when interrupted. Any other failure, or a child killed by a signal, gives
    // -1.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
