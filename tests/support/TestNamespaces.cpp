/*
 * Decides at startup how the test program can make network namespaces. When it cannot as it is,
 * the program re-executes itself, first inside a user namespace through unshare, otherwise under
 * sudo that asks for no password. The re-executed copy recognises itself by an environment
 * variable, sets up a private /run and the loopback when in a user namespace, and records the
 * outcome in the file-level `mode` and `failure`. Unavailable, UserUnavailable and Mode only read
 * those two strings, so Enter must run first. Every probe runs in a forked or spawned child, so a
 * failed trial leaves this process unchanged.
 */
#include "support/TestNamespaces.h"
#include "support/ChildProcess.h"

#include "platform/CStringArray.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

// The spawned probes inherit this process's environment through environ.
extern char** environ;

namespace testsupport::namespaces {
namespace {

// Set for the re-executed program: "user" inside a user namespace, "sudo" under sudo.
constexpr const char* kInsideVariable = "D7_TEST_NAMESPACE";
constexpr const char* kUnshare = "/usr/bin/unshare";

// `mode` stays empty until Enter names how namespaces are made. A non-empty `failure` means they
// cannot be made.
std::string mode;
std::string failure;

std::string ErrorText(int number) {
    return std::strerror(number);
}

std::string Uid() {
    return std::to_string(::geteuid());
}

// Runs `argv` with its output discarded; its exit status, -1 when it could not run.
int RunQuietly(const std::vector<std::string>& argv) {
    const platform::CStringArray args(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams go to /dev/null, so probes such as "sudo -n true" print nothing.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // waitpid is retried while it is interrupted by a signal.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteWhole(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t length = static_cast<ssize_t>(std::strlen(text));
    // The write must take the whole text at once; a partial write counts as failure.
    const bool ok = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    return ok;
}

// Tries, in a child, what the re-executed program will do: a user namespace
// with this user as its root, a mount namespace and a network namespace.
std::string UserNamespacesUnavailable() {
    if (!Executable(kUnshare))
        return std::string(kUnshare) + " is missing (package util-linux)";
    char uidMap[64];
    char gidMap[64];
    // For example, uid 1000 gives "0 1000 1\n", which maps this user alone to root inside.
    std::snprintf(uidMap, sizeof uidMap, "0 %u 1\n", ::geteuid());
    std::snprintf(gidMap, sizeof gidMap, "0 %u 1\n", ::getegid());
    const pid_t child = ::fork();
    if (child < 0)
        return "fork: " + ErrorText(errno);
    if (child == 0) {
        // Exit codes 10, 11 and 12 name the step that failed; the switch below turns each into a
        // reason.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
            ::_exit(10);
        if (!WriteWhole("/proc/self/setgroups", "deny") ||
            !WriteWhole("/proc/self/uid_map", uidMap) || !WriteWhole("/proc/self/gid_map", gidMap))
            ::_exit(11);
        // The tmpfs on /tmp is tried because MakePrivateRun later mounts one there.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0)
            ::_exit(12);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    switch (WIFEXITED(status) ? WEXITSTATUS(status) : -1) {
    case 0:
        return {};
    case 10:
        return "the kernel lets this user make no user namespace "
               "(kernel.unprivileged_userns_clone, user.max_user_namespaces or a security module)";
    case 11:
        return "the kernel refused this user's uid and gid maps in a user namespace";
    case 12:
        return "the kernel refused a mount inside a user namespace";
    default:
        return "a trial user namespace ended abnormally";
    }
}

std::string SudoUnavailable() {
    // The first executable sudo decides. With -n, sudo fails instead of prompting, so a non-zero
    // exit means a password would be needed.
    for (const char* sudo : {"/usr/bin/sudo", "/bin/sudo"}) {
        if (Executable(sudo))
            return RunQuietly({sudo, "-n", "true"}) == 0 ? std::string()
                                                         : "sudo asks for a password";
    }
    return "sudo is not installed";
}

std::string SudoPath() {
    return Executable("/usr/bin/sudo") ? "/usr/bin/sudo" : "/bin/sudo";
}

std::string OwnProgram() {
    char path[4096];
    // readlink does not add a terminating zero, so the string is built from the returned length.
    // Zero or an error gives an empty string.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    return std::string(path, static_cast<std::size_t>(length));
}

// The first block of subordinate ids of this user in /etc/subuid or /etc/subgid,
// as unshare maps it after root ("START,1,COUNT"); empty when it has none.
std::string SubordinateIds(const char* file, unsigned id) {
    const passwd* entry = ::getpwuid(::geteuid());
    const std::string name = entry != nullptr ? entry->pw_name : std::string();
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const std::size_t first = line.find(':');
        if (first == std::string::npos)
            continue;
        const std::string owner = line.substr(0, first);
        const std::size_t second = line.find(':', first + 1);
        if ((owner == name || owner == std::to_string(id)) && second != std::string::npos)
            return line.substr(first + 1, second - first - 1) + ",1," + line.substr(second + 1);
    }
    return {};
}

// The program again, in a user namespace. Further users (some tests run
// programs as "nobody") exist in it only through newuidmap and this user's
// subordinate ids; without them this user alone is mapped, as root.
[[noreturn]] void ReexecuteInUserNamespace(char** argv, const std::string& program) {
    // A network namespace of its own too: "ip netns add" returns to the
    // namespace it started in, which only works in one this user namespace owns.
    std::vector<std::string> args = {
        kUnshare, "--user", "--map-root-user", "--mount", "--propagation", "private", "--net"};
    const std::string users = SubordinateIds("/etc/subuid", ::geteuid());
    const std::string groups = SubordinateIds("/etc/subgid", ::getegid());
    // Subordinate ids are used only when both files have a block for this user.
    if (!users.empty() && !groups.empty()) {
        // A trial run of `true` with the extra maps checks that they are accepted, since unshare
        // fails without them only when they are asked for. Only on success are they added to the
        // real command.
        std::vector<std::string> trial = args;
        trial.insert(trial.end(), {"--map-users=" + users, "--map-groups=" + groups, "true"});
        if (RunQuietly(trial) == 0)
            args.insert(args.end(), {"--map-users=" + users, "--map-groups=" + groups});
    }
    args.push_back("--");
    args.push_back(program);
    // argv[0] is replaced by the path read from /proc/self/exe; the rest are passed on unchanged.
    for (char** arg = argv + 1; *arg != nullptr; ++arg)
        args.emplace_back(*arg);
    ::setenv(kInsideVariable, "user", 1);
    const platform::CStringArray command(std::move(args));
    ::execv(kUnshare, command.get());
    // Reached only when execv fails.
    std::fprintf(stderr, "cannot run %s: %s\n", kUnshare, std::strerror(errno));
    ::_exit(127);
}

[[noreturn]] void ReexecuteUnderSudo(char** argv, const std::string& program) {
    // -E keeps the environment, so the inside variable reaches the re-executed program.
    std::vector<std::string> args = {SudoPath(), "-n", "-E", "--", program};
    for (char** arg = argv + 1; *arg != nullptr; ++arg)
        args.emplace_back(*arg);
    ::setenv(kInsideVariable, "sudo", 1);
    const platform::CStringArray command(std::move(args));
    ::execv(args.front().c_str(), command.get());
    std::fprintf(stderr, "cannot run sudo: %s\n", std::strerror(errno));
    ::_exit(127);
}

// Replaces /run, in this mount namespace only, with a tmpfs that holds the
// host's entries (bound in place, so that the bus sockets and the session
// folders stay where programs look) and an empty "netns" of its own.
std::string MakePrivateRun() {
    // The new /run is built on a tmpfs at a staging folder in /tmp and moved over /run only once
    // it is complete.
    char stage[] = "/tmp/d7run-XXXXXX";
    if (::mkdtemp(stage) == nullptr)
        return "cannot make a folder in /tmp: " + ErrorText(errno);
    const std::string top = stage;
    if (::mount("tmpfs", stage, "tmpfs", 0, "mode=0755") != 0) {
        const std::string why = "cannot mount a tmpfs: " + ErrorText(errno);
        ::rmdir(stage);
        return why;
    }
    if (DIR* host = ::opendir("/run")) {
        while (const dirent* entry = ::readdir(host)) {
            const std::string name = entry->d_name;
            // The host's netns is left out, so that "ip netns" starts empty here.
            if (name == "." || name == ".." || name == "netns")
                continue;
            const std::string from = "/run/" + name;
            const std::string to = top + "/" + name;
            struct stat info {};
            if (::lstat(from.c_str(), &info) != 0)
                continue;
            // Symbolic links are recreated as links with the same target text rather than
            // bind-mounted.
            if (S_ISLNK(info.st_mode)) {
                char target[4096];
                const ssize_t length = ::readlink(from.c_str(), target, sizeof target - 1);
                if (length > 0) {
                    target[length] = '\0';
                    if (::symlink(target, to.c_str()) != 0)
                        std::fprintf(stderr, "cannot copy the link %s: %s\n", from.c_str(),
                                     std::strerror(errno));
                }
                continue;
            }
            // A bind mount needs a target of the same kind, so an empty directory or an empty file
            // is made first.
            if (S_ISDIR(info.st_mode))
                ::mkdir(to.c_str(), 0755);
            else
                ::close(::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            // Entries this user may not see stay out; nothing of them is needed.
            ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
        }
        ::closedir(host);
    }
    ::mkdir((top + "/netns").c_str(), 0755);
    // MS_MOVE puts the staged tree in place of /run. On failure, the stage is detached and removed
    // so nothing stays mounted in /tmp.
    if (::mount(stage, "/run", nullptr, MS_MOVE, nullptr) != 0) {
        const std::string why = "cannot put the private /run in place: " + ErrorText(errno);
        ::umount2(stage, MNT_DETACH);
        ::rmdir(stage);
        return why;
    }
    ::rmdir(stage);
    return {};
}

// Whether `id` lies in an inside range of a /proc/self/uid_map or gid_map.
bool Mapped(const char* file, unsigned id) {
    std::ifstream in(file);
    unsigned long long inside = 0;
    unsigned long long outside = 0;
    unsigned long long count = 0;
    // Each line holds "inside outside count". For example, "0 1000 1" covers inside ids 0 up to,
    // but not including, 1.
    while (in >> inside >> outside >> count) {
        if (id >= inside && id < inside + count)
            return true;
    }
    return false;
}

} // namespace

bool LoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    // errno is saved across close, so the caller sees the ioctl's error.
    const int error = errno;
    ::close(fd);
    errno = error;
    return up;
}

void Enter(char** argv, bool needed) {
    // The variable is present only in the re-executed copy, which must not re-execute again.
    if (const char* inside = ::getenv(kInsideVariable)) {
        const std::string where = inside;
        if (where == "user") {
            mode = "user namespace";
            failure = MakePrivateRun();
            if (failure.empty() && !LoopbackUp())
                failure = "cannot bring the loopback up: " + ErrorText(errno);
            if (!failure.empty())
                failure = "in the user namespace, " + failure;
        } else if (where == "sudo") {
            mode = "sudo";
        }
        // Programs the tests start are not to enter again.
        ::unsetenv(kInsideVariable);
        return;
    }
    // Root can make namespaces directly, so nothing is re-executed.
    if (::geteuid() == 0) {
        mode = "root";
        return;
    }
    if (!needed) {
        failure = "this runs as uid " + Uid() + ", and no test of this run asked for namespaces";
        return;
    }
    const std::string program = OwnProgram();
    if (program.empty()) {
        failure = "cannot read /proc/self/exe";
        return;
    }
    const std::string noUserNamespace = UserNamespacesUnavailable();
    // On success this call does not return; the sudo path is tried only when user namespaces are
    // refused.
    if (noUserNamespace.empty())
        ReexecuteInUserNamespace(argv, program);
    const std::string noSudo = SudoUnavailable();
    if (noSudo.empty())
        ReexecuteUnderSudo(argv, program);
    // Both reasons are kept, so the message says why each way failed.
    failure = "network namespaces need root, and this runs as uid " + Uid() + ": " +
              noUserNamespace + ", and " + noSudo;
}

std::string Unavailable() {
    // A reason recorded by Enter comes first. The root check covers programs whose main() never
    // called Enter.
    if (!failure.empty())
        return failure;
    if (::geteuid() != 0)
        return "network namespaces need root, and this runs as uid " + Uid() +
               " (the program's main() does not call testsupport::namespaces::Enter)";
    return {};
}

std::string UserUnavailable(const std::string& name) {
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr)
        return "there is no user " + name;
    // Outside a user namespace, every existing user can be run only when this process is root.
    if (mode != "user namespace")
        return ::geteuid() == 0 ? std::string() : "this runs as uid " + Uid() + ", not as root";
    // The user must have both its uid and its gid mapped in the namespace.
    if (Mapped("/proc/self/uid_map", entry->pw_uid) && Mapped("/proc/self/gid_map", entry->pw_gid))
        return {};
    return "the user namespace the tests run in maps no uid " + std::to_string(entry->pw_uid) +
           " (" + name +
           "): it needs this user's subordinate ids in /etc/subuid and /etc/subgid, and "
           "newuidmap (package uidmap)";
}

std::string Mode() {
    // An empty result means no namespaces, even when Enter set a mode.
    return Unavailable().empty() ? mode : std::string();
}

} // namespace testsupport::namespaces
