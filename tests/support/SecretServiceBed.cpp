/*
 * Brings up a private D-Bus session bus and a gnome-keyring-daemon on it, both as child processes,
 * and stops them again. The constructor starts the bus daemon on a socket inside the temporary
 * home and polls it until it answers. It then starts the keyring daemon with an environment that
 * points at that bus and home, feeds it a password on standard input, and polls until the secrets
 * name is owned. Only then does it point the process's DBUS_SESSION_BUS_ADDRESS at the bus. The
 * destructor undoes these steps in reverse order, releasing the variable first, then the keyring,
 * then the bus.
 */
#include "support/SecretServiceBed.h"

#include "support/ChildProcess.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Start copies the parent's environment from here, so the children get everything this process has
// except the names they override.
extern char** environ;

namespace testsupport {
namespace {

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";

// Starts `argv` with the environment and `extraEnv` (NAME=value, replacing
// the same names), `input` on its standard input, which is then closed.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& input = {}) {
    int in[2];
    if (::pipe(in) != 0)
        return -1;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** item = environ; *item != nullptr; ++item) {
        const std::string setting = *item;
        bool replaced = false;
        for (const std::string& extra : extraEnv)
            replaced = replaced || setting.substr(0, setting.find('=') + 1) ==
                                       extra.substr(0, extra.find('=') + 1);
        if (!replaced)
            env.push_back(*item);
    }
    for (const std::string& extra : extraEnv)
        env.push_back(const_cast<char*>(extra.c_str()));
    env.push_back(nullptr);
    // The child puts the pipe's read end on its standard input and executes the program, or exits
    // with 127 if execve fails. The parent writes `input` and then closes the write end, so the
    // child reads end of file after the input.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::close(in[1]);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(in[0]);
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    return pid;
}

// Pids of zero or below come from a failed or never-made start and are skipped. SIGTERM gets three
// seconds through WaitForExit before SIGKILL is sent and waited on the same way.
void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (!WaitForExit(pid, std::chrono::seconds(3))) {
        ::kill(pid, SIGKILL);
        WaitForExit(pid, std::chrono::seconds(3));
    }
}

// Opens a connection of its own to `address`, not the process's session bus, and asks the bus
// daemon whether `name` has an owner. It gives false when the connection, the call or the
// two-second timeout fails. Each call closes and releases its connection, so polling does not pile
// up connections.
bool NameHasOwner(const std::string& address, const char* name) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

} // namespace

// Gives a message naming the first of the two programs that is not executable.
std::string SecretServiceBed::Unavailable() {
    for (const char* program : {kDbusDaemon, kKeyringDaemon}) {
        if (!Executable(program))
            return std::string(program) + " is not installed";
    }
    return {};
}

SecretServiceBed::SecretServiceBed() {
    // When a program is missing, the object stays with running_ false and both pids at -1, so the
    // destructor's Stop calls do nothing.
    if (!Unavailable().empty())
        return;
    const std::string address = "unix:path=" + home_.File("bus");
    bus_ = Start({kDbusDaemon, "--session", "--nofork", "--address=" + address}, {});
    const std::vector<std::string> env = {
        "DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + home_.path(),
        "XDG_DATA_HOME=" + home_.File("data"), "XDG_RUNTIME_DIR=" + home_.path()};
    // One deadline covers both waits below, ten seconds in all.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The keyring daemon is started only once the bus answers, so it does not look for a socket
    // that is not there yet.
    while (!NameHasOwner(address, "org.freedesktop.DBus") &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The login keyring, made and unlocked with this password.
    keyring_ = Start({kKeyringDaemon, "--foreground", "--unlock", "--components=secrets"}, env,
                     "d7overe-test-login");
    // running_ keeps the last poll's result, so it stays false if the deadline passes before the
    // secrets name is owned.
    while (!(running_ = NameHasOwner(address, "org.freedesktop.secrets")) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The variable is set only after both daemons run, so the test body's own D-Bus clients reach
    // this bus.
    address_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address);
}

SecretServiceBed::~SecretServiceBed() {
    // The process's connection to this session bus must not end the process
    // when the bus goes, as a session bus connection does by default.
    if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(session, FALSE);
        g_object_unref(session);
    }
    address_.reset();
    Stop(keyring_);
    // The keyring is stopped before the bus it is connected to.
    Stop(bus_);
}

} // namespace testsupport
