/*
 * Starts NetworkManager through the bed script and answers a test's questions about it. The
 * constructor spawns the script with its standard input on a pipe this object keeps open, waits
 * for a "ready" line, then reads the bus address, namespace name and daemon pid from the env file
 * in the state folder. Queries go through RunProgram: nmcli with the bed's bus address for
 * profiles and tunnels, and ip for the namespace's routes and links. The test plug-in is steered
 * and watched through files in the state folder. The destructor closes the pipe, waits for the
 * script to end, and removes the folder.
 */
#include "support/RealNetworkManager.h"
#include "support/ChildProcess.h"
#include "support/TestNamespaces.h"

#include "platform/CStringArray.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

// How long the constructor waits for the script's first line; the destructor gives each of its up
// to three waits kStopLimit, so up to 60 s in all.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(20);
constexpr const char* kBedScript = D7_SOURCE_DIR "/tools/nmbed/nm-bed.sh";

// Splits on '\n' and drops empty lines, so "a\n\nb" and "a\nb\n" both give {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// Strips trailing newlines and spaces but only leading spaces: " x \n" becomes "x".
std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    return text;
}

// nmcli's terse output escapes ':' and '\' in fields. (A single field read
// with -g has none unescaped.)
std::vector<std::string> TerseFields(const std::string& line) {
    // Starts with one empty field so an empty line still gives a field at [0]; "a\:b:c" gives
    // {"a:b", "c"}, and a lone trailing backslash is kept as it is.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            fields.back() += line[++i];
        } else if (line[i] == ':') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

// A file that cannot be opened yields empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::pair<int, std::string> RunProgram(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& extraEnv) {
    // O_CLOEXEC keeps the pipe out of the child except for the dup2'd copy, so the read below
    // reaches end of file when the child's output closes.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return {-1, {}};
    // The extra entries come ahead of the inherited ones, so a lookup that takes the first match
    // sees them.
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e != nullptr; ++e)
        envStrings.emplace_back(*e);
    const platform::CStringArray args(argv);
    const platform::CStringArray envp(std::move(envStrings));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string text;
    if (rc == 0) {
        char chunk[4096];
        // Reads until end of file, retrying when a signal interrupts and giving up on any other
        // error.
        for (ssize_t got; (got = ::read(output[0], chunk, sizeof chunk)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(output[0]);
    if (rc != 0)
        return {-1, {}};
    int status = 0;
    // Retries on EINTR; a child that died by a signal reports -1 as its status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// Checks in order and returns the first reason found.
std::string RealNetworkManager::Unavailable(Plugins plugins) {
    if (std::string why = namespaces::Unavailable(); !why.empty())
        return "the real NetworkManager runs in a network namespace: " + why;
    if (::access("/dev/net/tun", R_OK | W_OK) != 0)
        return "no TUN device (/dev/net/tun)";
    for (const char* program : {"/usr/sbin/NetworkManager", "/usr/bin/nmcli", "/usr/bin/fping",
                                "/usr/bin/dbus-daemon", "/usr/bin/unshare", "/usr/bin/python3"}) {
        if (!Executable(program))
            return std::string(program) + " is not installed (tools/packages.txt)";
    }
    if (!Executable("/usr/sbin/ip") && !Executable("/usr/bin/ip") && !Executable("/sbin/ip"))
        return "iproute2's \"ip\" is not installed";
    // The test plug-in needs none of the installed pptp and l2tp services.
    if (plugins == Plugins::Installed) {
        for (const char* plugin : {"/usr/lib/NetworkManager/nm-pptp-service",
                                   "/usr/lib/NetworkManager/nm-l2tp-service"}) {
            if (!Executable(plugin))
                return std::string(plugin) + " is not installed (tools/packages.txt)";
        }
    }
    return {};
}

RealNetworkManager::RealNetworkManager(Plugins plugins, const std::string& farSide) {
    // Makes the bed's name unique among objects of one process: "4242-0", "4242-1", ...
    static std::atomic<int> count{0};
    char folder[] = "/tmp/d7nm13-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        error_ = "cannot make a state folder";
        return;
    }
    state_ = folder;
    // Other users reach the bus socket inside it (the per-user tests).
    ::chmod(folder, 0755);
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(count++);

    int lifeline[2];
    int output[2];
    // The lifeline becomes the script's standard input, and the script tears everything down when
    // it closes. O_CLOEXEC keeps the write end out of other spawned programs, which would
    // otherwise hold the lifeline open after this object is gone.
    if (::pipe2(lifeline, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        error_ = "pipe";
        return;
    }
    // Script arguments: state folder, bed name, plug-in mode, and the far side's namespace only
    // when one is given.
    std::vector<std::string> args{"/bin/bash", kBedScript, state_, name,
                                  plugins == Plugins::Test ? "test" : "real"};
    if (!farSide.empty())
        args.push_back(farSide);
    const platform::CStringArray argv(std::move(args));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, lifeline[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&script_, "/bin/bash", &actions, nullptr, argv.get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(lifeline[0]);
    ::close(output[1]);
    // Kept even when the spawn fails, so the destructor closes it.
    lifeline_ = lifeline[1];
    if (rc != 0) {
        // With no script, the destructor must not wait on a pid.
        script_ = -1;
        ::close(output[0]);
        error_ = "cannot start " + std::string(kBedScript);
        return;
    }

    // The script prints "ready ENVFILE" or "failed: WHY".
    std::string line;
    // Reads until a newline arrives. Each poll gets only the milliseconds left before the
    // deadline, and a timeout, end of file or error stops with whatever came.
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd readable{output[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            break;
        char chunk[256];
        const ssize_t got = ::read(output[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        line.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    // Tests for the prefix "ready ".
    if (line.rfind("ready ", 0) != 0) {
        error_ = "NetworkManager did not start: " + (line.empty() ? "no answer" : Trim(line));
        return;
    }
    // The substr offsets are the prefix lengths ("BUS=" 4, "NS=" 3, "NM_PID=" 7). Without an
    // NM_PID line daemon_ stays -1, and StopDaemon then returns false.
    for (const std::string& entry : Lines(ReadFile(state_ + "/env"))) {
        if (entry.rfind("BUS=", 0) == 0)
            address_ = entry.substr(4);
        else if (entry.rfind("NS=", 0) == 0)
            namespace_ = entry.substr(3);
        else if (entry.rfind("NM_PID=", 0) == 0)
            daemon_ = static_cast<pid_t>(std::stol(entry.substr(7)));
    }
    // running() depends on address_ alone, so an empty address marks the bed as not started.
    if (address_.empty())
        error_ = "the bed wrote no bus address";
}

// Closing the lifeline first tells the script to stop everything. The script gets kStopLimit to
// end by itself, then SIGTERM, then SIGKILL, with the same limit after each.
RealNetworkManager::~RealNetworkManager() {
    if (lifeline_ >= 0)
        ::close(lifeline_);
    if (script_ > 0 && !WaitForExit(script_, kStopLimit)) {
        ::kill(script_, SIGTERM);
        if (!WaitForExit(script_, kStopLimit)) {
            ::kill(script_, SIGKILL);
            WaitForExit(script_, kStopLimit);
        }
    }
    // Removed only after the script is gone; errors are ignored.
    if (!state_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(state_, ignored);
    }
}

// DBUS_SYSTEM_BUS_ADDRESS points nmcli at the bed's private bus instead of the host's. With
// asUser, runuser runs it as that user.
std::pair<int, std::string> RealNetworkManager::Nmcli(const std::vector<std::string>& args,
                                                      const std::string& asUser) const {
    std::vector<std::string> argv;
    if (!asUser.empty())
        argv = {"/usr/sbin/runuser", "-u", asUser, "--"};
    argv.push_back("/usr/bin/nmcli");
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {"DBUS_SYSTEM_BUS_ADDRESS=" + address_});
}

// One listing, then one nmcli call per field of each profile: three fields, or five for a VPN.
// Listing lines with fewer than three fields are skipped.
std::vector<RealNetworkManager::Profile> RealNetworkManager::Profiles() const {
    std::vector<Profile> profiles;
    for (const std::string& line :
         Lines(Nmcli({"-t", "-f", "NAME,UUID,TYPE", "connection", "show"}).second)) {
        const std::vector<std::string> fields = TerseFields(line);
        if (fields.size() < 3)
            continue;
        Profile profile;
        profile.id = fields[0];
        profile.uuid = fields[1];
        profile.type = fields[2];
        // -g prints the bare value; Trim drops its newline and front() returns it unescaped.
        auto field = [&](const char* name) {
            return TerseFields(Trim(Nmcli({"-g", name, "connection", "show", profile.uuid}).second))
                .front();
        };
        profile.permissions = field("connection.permissions");
        profile.autoconnect = field("connection.autoconnect") == "yes";
        profile.neverDefault = field("ipv4.never-default") == "yes";
        if (profile.type == "vpn") {
            profile.serviceType = field("vpn.service-type");
            // "key = value, key = value"
            std::string data = field("vpn.data");
            std::size_t start = 0;
            while (start < data.size()) {
                std::size_t end = data.find(", ", start);
                if (end == std::string::npos)
                    end = data.size();
                const std::string item = data.substr(start, end - start);
                const std::size_t equals = item.find(" = ");
                if (equals != std::string::npos)
                    profile.data.emplace_back(item.substr(0, equals), item.substr(equals + 3));
                start = end + 2;
            }
            // Sorting the pairs orders them by key, then by value.
            std::sort(profile.data.begin(), profile.data.end());
        }
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

// Exact match on the unescaped name.
int RealNetworkManager::CountProfiles(const std::string& id) const {
    int count = 0;
    for (const std::string& line : Lines(Nmcli({"-t", "-f", "NAME", "connection", "show"}).second))
        count += TerseFields(line)[0] == id ? 1 : 0;
    return count;
}

// One entry per profile, including empty permissions for a profile anyone may use.
std::vector<std::string> RealNetworkManager::OwnersOf(const std::string& id) const {
    std::vector<std::string> owners;
    for (const Profile& profile : Profiles()) {
        if (profile.id == id)
            owners.push_back(profile.permissions);
    }
    std::sort(owners.begin(), owners.end());
    return owners;
}

// The nmcli field order NAME, STATE, ACTIVE-PATH fills Active's id, state and path in member
// order.
std::vector<RealNetworkManager::Active> RealNetworkManager::ActiveConnections() const {
    std::vector<Active> active;
    for (const std::string& line :
         Lines(Nmcli({"-t", "-f", "NAME,STATE,ACTIVE-PATH", "connection", "show", "--active"})
                   .second)) {
        const std::vector<std::string> fields = TerseFields(line);
        if (fields.size() >= 3)
            active.push_back({fields[0], fields[1], fields[2]});
    }
    return active;
}

// The first active connection with that name; empty when none is up.
std::string RealNetworkManager::ActivePathOf(const std::string& id) const {
    for (const Active& active : ActiveConnections()) {
        if (active.id == id)
            return active.path;
    }
    return {};
}

std::vector<std::string> RealNetworkManager::Routes() const {
    return Lines(RunProgram({"/usr/sbin/ip", "-n", namespace_, "-4", "route"}).second);
}

std::string RealNetworkManager::DefaultRoute() const {
    return Trim(
        RunProgram({"/usr/sbin/ip", "-n", namespace_, "-4", "route", "show", "default"}).second);
}

// "3: eth0@if2: <...>" gives "eth0": the name runs from after the first ": " to the next ':' or
// '@'.
std::vector<std::string> RealNetworkManager::Links() const {
    std::vector<std::string> names;
    for (const std::string& line :
         Lines(RunProgram({"/usr/sbin/ip", "-n", namespace_, "-o", "link"}).second)) {
        // "3: eth0@if2: <...> ..."
        const std::size_t start = line.find(": ");
        const std::size_t end = line.find_first_of(":@", start + 2);
        if (start != std::string::npos && end != std::string::npos)
            names.push_back(line.substr(start + 2, end - start - 2));
    }
    return names;
}

std::string RealNetworkManager::BaseAddress() const {
    return Trim(
        RunProgram({"/usr/sbin/ip", "-n", namespace_, "-4", "-o", "addr", "show", "dev", "eth0"})
            .second);
}

std::string RealNetworkManager::RouteDevice(const std::string& address) const {
    const std::string route =
        RunProgram({"/usr/sbin/ip", "-n", namespace_, "-4", "route", "get", address}).second;
    const std::size_t dev = route.find("dev ");
    if (dev == std::string::npos)
        return {};
    const std::size_t end = route.find(' ', dev + 4);
    return route.substr(dev + 4, end - dev - 4);
}

bool RealNetworkManager::Ping(const std::string& address) const {
    return RoundTrip(address, std::chrono::milliseconds(500)) >= 0;
}

// Runs fping inside the namespace. The wait and the address reach the shell as "$1" and "$2"
// ("fping" is $0) and are not spliced into the script text. atof reads the number after " bytes, "
// and stops at " ms", so the example gives 35.2; a line without " bytes, " gives -1.
double RealNetworkManager::RoundTrip(const std::string& address,
                                     std::chrono::milliseconds wait) const {
    // "198.18.0.1 : [0], 64 bytes, 35.2 ms (35.2 avg, 0% loss)" (its summary on
    // standard error is left out of the test's output).
    const std::string line =
        RunProgram({"/usr/sbin/ip", "netns", "exec", namespace_, "/bin/sh", "-c",
                    "exec /usr/bin/fping -c1 -t\"$1\" \"$2\" 2>/dev/null", "fping",
                    std::to_string(wait.count()), address})
            .second;
    const std::size_t bytes = line.find(" bytes, ");
    if (bytes == std::string::npos)
        return -1;
    return std::atof(line.c_str() + bytes + 8);
}

// The temporary stream writes the behaviour line and closes at the end of the statement.
void RealNetworkManager::SetPlugin(const std::string& kind, const std::string& behaviour) const {
    std::ofstream(state_ + "/plugin/control/" + kind) << behaviour << "\n";
}

// Reads the plug-in's pid from its file; an empty or missing file gives false, and otherwise the
// result is whether the signal was delivered.
bool RealNetworkManager::KillPlugin(const std::string& kind) const {
    const std::string text = Trim(ReadFile(state_ + "/plugin/pid-" + kind));
    if (text.empty())
        return false;
    return ::kill(static_cast<pid_t>(std::stol(text)), SIGKILL) == 0;
}

std::string RealNetworkManager::PluginLog() const {
    return ReadFile(state_ + "/plugin/events.log");
}

// Returns text past logStart_; a log no longer than logStart_ gives empty text.
std::string RealNetworkManager::DaemonLog() const {
    const std::string log = ReadFile(state_ + "/nm.log");
    return log.size() > logStart_ ? log.substr(logStart_) : std::string();
}

void RealNetworkManager::ForgetDaemonLog() {
    logStart_ = ReadFile(state_ + "/nm.log").size();
}

// Signal 0 only tests whether the pid exists; it is polled every 10 ms for up to 10 s after
// SIGTERM.
bool RealNetworkManager::StopDaemon() const {
    if (daemon_ <= 0 || ::kill(daemon_, SIGTERM) != 0)
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::kill(daemon_, 0) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ::kill(daemon_, 0) != 0;
}

} // namespace testsupport
