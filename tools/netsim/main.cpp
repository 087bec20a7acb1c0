// A simulated network of test nodes for the latency probe and the surveys.
//
//   netsim [--name NAME] [--log FILE] [--lifeline] NODE...
//
//   NODE is ADDRESS=MILLISECONDS (answers echo after that delay),
//   ADDRESS=silent (never answers), ADDRESS=short (answers at once with only
//   the 8-byte ICMP header) or ADDRESS=halfloss:MILLISECONDS (answers the
//   first, third, fifth... request after that delay and drops every second
//   one; every request is still logged). Addresses lie in 198.18.0.0/15.
//
// Makes the network namespace NAME (default "d7sim-PID") with loopback up and a
// TUN device that routes 198.18.0.0/15 to this program, which answers echo
// requests as told. Nothing of this range is routed on the host: only programs
// run inside the namespace ("ip netns exec NAME ...") reach the nodes. Unprivileged
// ICMP datagram sockets are allowed inside (net.ipv4.ping_group_range).
//
// Prints "ready NAME" when the nodes answer. With --log, every echo request to a
// node is written as one line: "request DST id=ID seq=SEQ length=N checksum=ok|bad"
// (ID and SEQ read as little-endian numbers). Ends on SIGINT or SIGTERM, or
// with --lifeline when its standard input closes; it then removes the namespace.
// Needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN; a user namespace's root will do,
// with a /run of its own for "ip netns") and iproute2.
#include "EchoResponder.h"
#include "platform/CStringArray.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <queue>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNamePrefix = "d7sim-";
constexpr const char* kTunName = "d7sim0";

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

int RunIp(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    const platform::CStringArray argv(std::move(args));
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "ip", nullptr, nullptr, argv.get(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Namespaces left behind by a netsim that was killed outright: their name
// carries the pid of a process that no longer exists.
void RemoveStaleNamespaces() {
    DIR* folder = ::opendir("/run/netns");
    if (folder == nullptr)
        return;
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name.rfind(kNamePrefix, 0) != 0)
            continue;
        std::string digits = name.substr(std::strlen(kNamePrefix));
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t owner = static_cast<pid_t>(std::stol(digits));
        if (::kill(owner, 0) != 0 && errno == ESRCH)
            stale.push_back(name);
    }
    ::closedir(folder);
    for (const std::string& name : stale)
        RunIp({"netns", "delete", name});
}

bool ValidName(const std::string& name) {
    return !name.empty() && name.size() <= 32 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
}

int OpenTun() {
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, kTunName, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The groups that exist here: every group on the host, only the mapped ones
// in a user namespace (the kernel takes no range with an unmapped end).
std::pair<unsigned long long, unsigned long long> KnownGroups() {
    constexpr unsigned long long kHighest = 2147483647;
    unsigned long long low = kHighest;
    unsigned long long high = 0;
    FILE* map = std::fopen("/proc/self/gid_map", "re");
    unsigned long long inside = 0, outside = 0, count = 0;
    while (map != nullptr && std::fscanf(map, "%llu %llu %llu", &inside, &outside, &count) == 3) {
        low = std::min(low, inside);
        high = std::max(high, std::min(kHighest, inside + count - 1));
    }
    if (map != nullptr)
        std::fclose(map);
    return low <= high ? std::make_pair(low, high) : std::make_pair(0ULL, kHighest);
}

bool AllowDatagramPing() {
    int fd = ::open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto [low, high] = KnownGroups();
    const std::string range = std::to_string(low) + " " + std::to_string(high) + "\n";
    bool ok = ::write(fd, range.data(), range.size()) == static_cast<ssize_t>(range.size());
    ::close(fd);
    return ok;
}

struct Pending {
    Clock::time_point due;
    std::vector<unsigned char> packet;
    bool operator>(const Pending& other) const { return due > other.due; }
};

struct Options {
    std::string name;
    std::string logPath;
    bool lifeline = false;
    std::map<std::uint32_t, netsim::NodeBehaviour> nodes;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: netsim [--name NAME] [--log FILE] [--lifeline] "
                 "ADDRESS=MS|ADDRESS=silent|ADDRESS=short|ADDRESS=halfloss:MS ...\n"
                 "addresses in %s\n",
                 netsim::kSimulatedRange);
    return 2;
}

// Answers echo requests until told to stop.
void Serve(int tun, const Options& options, FILE* log) {
    netsim::EchoResponder responder(options.nodes);
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
    std::vector<unsigned char> packet(65536);
    sigset_t whileWaiting;
    ::sigemptyset(&whileWaiting);

    while (!stopRequested) {
        Clock::time_point now = Clock::now();
        while (!pending.empty() && pending.top().due <= now) {
            const std::vector<unsigned char>& reply = pending.top().packet;
            if (::write(tun, reply.data(), reply.size()) < 0 && errno != EAGAIN)
                std::perror("netsim: write");
            pending.pop();
        }

        timespec wait{1, 0};
        if (!pending.empty()) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(pending.top().due -
                                                                             Clock::now());
            long long ns = std::max<long long>(left.count(), 0);
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        pollfd watched[2] = {{tun, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int count = options.lifeline ? 2 : 1;
        int ready = ::ppoll(watched, static_cast<nfds_t>(count), &wait, &whileWaiting);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::perror("netsim: ppoll");
            return;
        }
        if (options.lifeline && watched[1].revents != 0) {
            char sink[256];
            ssize_t got = ::read(STDIN_FILENO, sink, sizeof sink);
            if (got <= 0)
                return; // the process that started us is gone
        }
        if ((watched[0].revents & POLLIN) == 0)
            continue;
        for (;;) {
            ssize_t got = ::read(tun, packet.data(), packet.size());
            if (got <= 0)
                break;
            Clock::time_point arrived = Clock::now();
            std::optional<netsim::Request> request;
            std::optional<netsim::Reply> reply =
                responder.Handle(packet.data(), static_cast<std::size_t>(got), request);
            if (request && log != nullptr) {
                std::fprintf(log, "request %s id=%u seq=%u length=%zu checksum=%s\n",
                             netsim::AddressText(request->destination).c_str(),
                             request->identifierLe, request->sequenceLe, request->icmpLength,
                             request->checksumOk ? "ok" : "bad");
                std::fflush(log);
            }
            if (reply)
                pending.push({arrived + reply->delay, std::move(reply->packet)});
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--name" && i + 1 < argc) {
            options.name = argv[++i];
        } else if (arg == "--log" && i + 1 < argc) {
            options.logPath = argv[++i];
        } else if (arg == "--lifeline") {
            options.lifeline = true;
        } else if (auto node = netsim::ParseNode(arg)) {
            options.nodes[node->first] = node->second;
        } else {
            std::fprintf(stderr, "netsim: bad argument: %s\n", arg.c_str());
            return Usage();
        }
    }
    if (options.nodes.empty())
        return Usage();
    if (options.name.empty())
        options.name = kNamePrefix + std::to_string(::getpid());
    if (!ValidName(options.name)) {
        std::fprintf(stderr, "netsim: the name may hold a-z, 0-9 and '-' only\n");
        return 2;
    }

    // Stop signals are taken only while waiting, so a stop never cuts the
    // set-up or the clean-up short.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    sigset_t stops;
    ::sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaddset(&stops, signal);
    ::sigprocmask(SIG_BLOCK, &stops, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Replies leave when due, not up to 50 microseconds later, and not later
    // still because the machine is busy (best effort).
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param priority{};
    priority.sched_priority = 10;
    ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority);

    RemoveStaleNamespaces();
    if (RunIp({"netns", "add", options.name}) != 0) {
        std::fprintf(stderr, "netsim: cannot make the namespace %s (root and iproute2 needed)\n",
                     options.name.c_str());
        return 1;
    }

    int status = 1;
    int tun = -1;
    FILE* log = nullptr;
    std::string nsPath = "/run/netns/" + options.name;
    int nsFd = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
        std::perror("netsim: entering the namespace");
    } else if ((tun = OpenTun()) < 0) {
        std::perror("netsim: /dev/net/tun");
    } else if (RunIp({"link", "set", "lo", "up"}) != 0 ||
               RunIp({"addr", "add", netsim::kLocalAddress, "dev", kTunName}) != 0 ||
               RunIp({"link", "set", kTunName, "up"}) != 0 ||
               RunIp({"route", "add", netsim::kSimulatedRange, "dev", kTunName}) != 0) {
        std::fprintf(stderr, "netsim: cannot set up the namespace's links\n");
    } else if (!AllowDatagramPing()) {
        std::fprintf(stderr, "netsim: cannot allow datagram ICMP sockets\n");
    } else if (!options.logPath.empty() &&
               (log = std::fopen(options.logPath.c_str(), "ae")) == nullptr) {
        std::perror("netsim: log");
    } else {
        std::printf("ready %s\n", options.name.c_str());
        std::fflush(stdout);
        Serve(tun, options, log);
        status = 0;
    }

    if (log != nullptr)
        std::fclose(log);
    if (tun >= 0)
        ::close(tun);
    if (nsFd >= 0)
        ::close(nsFd);
    RunIp({"netns", "delete", options.name});
    return status;
}
