/*
 * Gives tests a private D-Bus session bus on which a python-dbusmock process owns the
 * NetworkManager bus name, and reads and steers that process over the bus. The constructor starts
 * dbus-daemon, reads the address it prints, starts dbusmock with nm_standin.py on that address,
 * connects, and polls until the name has an owner. Any failure becomes a GoogleTest failure and
 * leaves bus_ null. The query methods read NetworkManager properties, profile settings or the
 * mock's call log; the others call methods on the mock's control interface or add profiles through
 * Settings. Every call goes through Call, which turns a failed call into a test failure and a null
 * reply that the callers skip.
 */
#include "support/NetworkManagerStandIn.h"

#include "platform/CStringArray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

constexpr const char* kManager = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kMockPath = "/org/freedesktop";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
// Debian's interpreter, which has python-dbusmock, whatever python3 is first on PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Runs args.front() with extraEnv put before a copy of this process's environment. The child's
// stdout goes to stdoutFd, or to /dev/null when stdoutFd is negative, and its stderr always to
// /dev/null. Returns the pid, or -1 when posix_spawn fails.
pid_t Spawn(std::vector<std::string> args, int stdoutFd, const std::vector<std::string>& extraEnv) {
    const std::string program = args.front();
    const platform::CStringArray argv(std::move(args));
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e != nullptr; ++e)
        envStrings.emplace_back(*e);
    const platform::CStringArray envp(std::move(envStrings));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Skips nonpositive pids, such as the -1 of a failed Spawn; otherwise sends SIGTERM and then
// blocks in waitpid without a time limit, which also reaps the child.
void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// A synchronous call to the NetworkManager bus name with a 10-second timeout; a given replyType
// makes a reply of another type fail too. A failure becomes a non-fatal test failure and a null
// return; the caller owns any non-null reply.
GVariant* Call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* parameters, const char* replyType = nullptr) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, kManager, path, interface, method, parameters,
                                    replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply == nullptr) {
        ADD_FAILURE() << "stand-in call " << method << ": " << error->message;
        g_error_free(error);
    }
    return reply;
}

// Reads one property through Properties.Get and unwraps the (v) tuple; the caller owns the value,
// which is null when the call failed.
GVariant* Property(GDBusConnection* bus, const char* path, const char* interface,
                   const char* name) {
    GVariant* reply = Call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface, name), "(v)");
    if (reply == nullptr)
        return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

// Takes ownership of `array` and releases it; "&o" only borrows each path from it, so the paths
// are copied into strings before the unref.
std::vector<std::string> Paths(GVariant* array) {
    std::vector<std::string> out;
    if (array == nullptr)
        return out;
    GVariantIter iter;
    const char* path = nullptr;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "&o", &path))
        out.emplace_back(path);
    g_variant_unref(array);
    return out;
}

// done() is checked before the deadline, so a condition that already holds costs no sleep;
// otherwise it polls every 20 ms for about 20 seconds.
template <typename Predicate> bool TryUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string Uuid() {
    // g_uuid_string_random returns a newly allocated string, so it is copied and then freed.
    gchar* uuid = g_uuid_string_random();
    std::string out = uuid;
    g_free(uuid);
    return out;
}

} // namespace

NetworkManagerStandIn::NetworkManagerStandIn() {
    int pipeFds[2];
    // dbus-daemon prints its address into this pipe; the parent closes its own write end right
    // after the spawn so that fgets sees end of file, instead of blocking, if the daemon exits
    // without printing.
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    daemon_ = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address",
                     "--address=unix:tmpdir=/tmp"},
                    pipeFds[1], {});
    ::close(pipeFds[1]);
    FILE* out = ::fdopen(pipeFds[0], "r");
    char line[512] = {};
    // Only the first line is kept, cut at its newline, which gives the bare address.
    if (daemon_ > 0 && out != nullptr && std::fgets(line, sizeof line, out) != nullptr)
        address_ = std::string(line, std::strcspn(line, "\n"));
    if (out != nullptr)
        std::fclose(out);
    // Without an address neither the mock nor the connection is made.
    if (address_.empty()) {
        ADD_FAILURE() << "the private bus did not start";
        return;
    }
    // The address reaches the mock through DBUS_SESSION_BUS_ADDRESS, so its --session bus is this
    // private daemon and not the user's session.
    mock_ = Spawn({kPython, "-m", "dbusmock", "--session", "-t",
                   D7_SOURCE_DIR "/tests/support/nm_standin.py"},
                  -1, {"DBUS_SESSION_BUS_ADDRESS=" + address_});
    GError* error = nullptr;
    // Connecting as a message-bus client registers with the daemon, which the NameHasOwner calls
    // below need.
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus_ == nullptr) {
        ADD_FAILURE() << "cannot reach the private bus: " << error->message;
        g_error_free(error);
        return;
    }
    // The mock claims the name some time after it starts; each try is a 1-second call, and a
    // failed call counts as not owned.
    const bool up = TryUntil([&] {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", kManager), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned == TRUE;
    });
    // On timeout only bus_ is dropped; the two processes are still stopped by the destructor.
    if (!up) {
        ADD_FAILURE() << "the NetworkManager stand-in did not start";
        g_object_unref(bus_);
        bus_ = nullptr;
    }
}

// The connection is closed first, then the mock is stopped, and the daemon the mock lives on is
// stopped last.
NetworkManagerStandIn::~NetworkManagerStandIn() {
    if (bus_ != nullptr) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    Stop(mock_);
    Stop(daemon_);
}

// Lists Settings' Connections property and reads each profile's GetSettings reply section by
// section; a profile whose call fails is skipped, and a missing section or key leaves that field
// of Profile unset.
std::vector<NetworkManagerStandIn::Profile> NetworkManagerStandIn::Profiles() const {
    std::vector<Profile> profiles;
    for (const std::string& path : Paths(Property(
             bus_, kSettingsPath, "org.freedesktop.NetworkManager.Settings", "Connections"))) {
        GVariant* reply =
            Call(bus_, path.c_str(), "org.freedesktop.NetworkManager.Settings.Connection",
                 "GetSettings", nullptr, "(a{sa{sv}})");
        if (reply == nullptr)
            continue;
        // Child 0 is the a{sa{sv}} dictionary inside the reply tuple.
        GVariant* settings = g_variant_get_child_value(reply, 0);
        Profile profile;
        profile.path = path;
        const char* text = nullptr;
        gboolean flag = FALSE;
        GVariant* group = g_variant_lookup_value(settings, "connection", nullptr);
        if (group != nullptr) {
            // "&s" borrows text from group, so it is copied into the Profile before group is
            // released.
            if (g_variant_lookup(group, "id", "&s", &text))
                profile.id = text;
            if (g_variant_lookup(group, "autoconnect", "b", &flag))
                profile.autoconnect = flag;
            g_variant_unref(group);
        }
        // group is reused for each section, and every section is released before the next lookup.
        if ((group = g_variant_lookup_value(settings, "vpn", nullptr)) != nullptr) {
            if (g_variant_lookup(group, "service-type", "&s", &text))
                profile.serviceType = text;
            GVariant* data = g_variant_lookup_value(group, "data", G_VARIANT_TYPE("a{ss}"));
            if (data != nullptr) {
                GVariantIter iter;
                const char* key = nullptr;
                const char* value = nullptr;
                g_variant_iter_init(&iter, data);
                while (g_variant_iter_next(&iter, "{&s&s}", &key, &value))
                    profile.data.emplace_back(key, value);
                g_variant_unref(data);
                // Sorting by key, then value, gives the same list whatever order the dictionary
                // came in.
                std::sort(profile.data.begin(), profile.data.end());
            }
            g_variant_unref(group);
        }
        if ((group = g_variant_lookup_value(settings, "ipv4", nullptr)) != nullptr) {
            if (g_variant_lookup(group, "never-default", "b", &flag))
                profile.neverDefault = flag;
            g_variant_unref(group);
        }
        if ((group = g_variant_lookup_value(settings, "ipv6", nullptr)) != nullptr) {
            if (g_variant_lookup(group, "method", "&s", &text))
                profile.ipv6Method = text;
            g_variant_unref(group);
        }
        g_variant_unref(settings);
        g_variant_unref(reply);
        profiles.push_back(profile);
    }
    return profiles;
}

std::vector<std::string> NetworkManagerStandIn::ProfileIds() const {
    std::vector<std::string> ids;
    for (const Profile& profile : Profiles())
        ids.push_back(profile.id);
    return ids;
}

// Asks the profile at `path` for its vpn secrets; only a "secrets" entry of type a{ss} is read, so
// another type, a missing entry or a failed call all give an empty list.
std::vector<std::pair<std::string, std::string>>
NetworkManagerStandIn::VpnSecrets(const std::string& path) const {
    std::vector<std::pair<std::string, std::string>> secrets;
    GVariant* reply = Call(bus_, path.c_str(), "org.freedesktop.NetworkManager.Settings.Connection",
                           "GetSecrets", g_variant_new("(s)", "vpn"), "(a{sa{sv}})");
    if (reply == nullptr)
        return secrets;
    GVariant* all = g_variant_get_child_value(reply, 0);
    GVariant* vpn = g_variant_lookup_value(all, "vpn", nullptr);
    GVariant* values = vpn != nullptr ? g_variant_lookup_value(vpn, "secrets", nullptr) : nullptr;
    if (values != nullptr && g_variant_is_of_type(values, G_VARIANT_TYPE("a{ss}"))) {
        GVariantIter iter;
        const char* key = nullptr;
        const char* value = nullptr;
        g_variant_iter_init(&iter, values);
        while (g_variant_iter_next(&iter, "{&s&s}", &key, &value))
            secrets.emplace_back(key, value);
    }
    // Skips nulls, because each lookup after a missing one was left null.
    for (GVariant* v : {values, vpn, all, reply}) {
        if (v != nullptr)
            g_variant_unref(v);
    }
    return secrets;
}

// Id and State are read as separate property calls per active connection; a read that fails leaves
// an empty id or state 0.
std::vector<NetworkManagerStandIn::Active> NetworkManagerStandIn::ActiveConnections() const {
    std::vector<Active> out;
    for (const std::string& path :
         Paths(Property(bus_, kManagerPath, kManager, "ActiveConnections"))) {
        Active active{path, {}, 0};
        const char* iface = "org.freedesktop.NetworkManager.Connection.Active";
        if (GVariant* id = Property(bus_, path.c_str(), iface, "Id")) {
            active.id = g_variant_get_string(id, nullptr);
            g_variant_unref(id);
        }
        if (GVariant* state = Property(bus_, path.c_str(), iface, "State")) {
            active.state = g_variant_get_uint32(state);
            g_variant_unref(state);
        }
        out.push_back(active);
    }
    return out;
}

void NetworkManagerStandIn::SetVpnOutcome(const std::string& serviceType,
                                          const std::string& outcome) {
    // Passes serviceType and outcome to the mock's SetVpnOutcome; a failure has already been
    // reported by Call.
    if (GVariant* reply = Call(bus_, kMockPath, kMock, "SetVpnOutcome",
                               g_variant_new("(ss)", serviceType.c_str(), outcome.c_str())))
        g_variant_unref(reply);
}

void NetworkManagerStandIn::RefuseNewProfiles(bool refuse) {
    if (GVariant* reply =
            Call(bus_, kMockPath, kMock, "RefuseNewProfiles", g_variant_new("(b)", refuse)))
        g_variant_unref(reply);
}

// Returns the count the mock reports, or 0 when the call fails.
int NetworkManagerStandIn::StickTunnelsInDeactivating() {
    GVariant* reply = Call(bus_, kMockPath, kMock, "StickTunnelsInDeactivating", nullptr, "(u)");
    guint32 stuck = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &stuck);
        g_variant_unref(reply);
    }
    return static_cast<int>(stuck);
}

namespace {
// Starts at TRUE, so a failed call reads as the flag being set.
bool MockFlag(GDBusConnection* bus, const char* method) {
    GVariant* reply = Call(bus, kMockPath, kMock, method, nullptr, "(b)");
    gboolean flag = TRUE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &flag);
        g_variant_unref(reply);
    }
    return flag;
}
} // namespace

bool NetworkManagerStandIn::SecretSeenOnCommandLine() const {
    return MockFlag(bus_, "SecretSeenOnCommandLine");
}

bool NetworkManagerStandIn::ProfileWrittenToDisk() const {
    return MockFlag(bus_, "ProfileWrittenToDisk");
}

// Reads the mock's call log on the manager object; each entry holds a time, a method name and
// arguments, of which only the name is kept.
std::vector<std::string> NetworkManagerStandIn::ManagerCalls() const {
    std::vector<std::string> calls;
    GVariant* reply = Call(bus_, kManagerPath, kMock, "GetCalls", nullptr, "(a(tsav))");
    if (reply == nullptr)
        return calls;
    GVariant* list = g_variant_get_child_value(reply, 0);
    GVariantIter iter;
    guint64 time = 0;
    const char* method = nullptr;
    GVariantIter* args = nullptr;
    g_variant_iter_init(&iter, list);
    // "&s" borrows the name from list, while args is a new iterator on each pass and has to be
    // freed.
    while (g_variant_iter_next(&iter, "(t&sav)", &time, &method, &args)) {
        // Property reads by libnm are bookkeeping, not requests.
        const std::string name = method;
        if (name != "Get" && name != "GetAll" && name != "GetDevices" && name != "GetPermissions")
            calls.push_back(name);
        g_variant_iter_free(args);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return calls;
}

// Only ActivateConnection calls; each pair is the profile path and the device path, the first two
// recorded arguments, each wrapped in a variant.
std::vector<std::pair<std::string, std::string>> NetworkManagerStandIn::Activations() const {
    std::vector<std::pair<std::string, std::string>> out;
    GVariant* reply = Call(bus_, kManagerPath, kMock, "GetMethodCalls",
                           g_variant_new("(s)", "ActivateConnection"), "(a(tav))");
    if (reply == nullptr)
        return out;
    GVariant* list = g_variant_get_child_value(reply, 0);
    GVariantIter iter;
    guint64 time = 0;
    GVariant* args = nullptr;
    g_variant_iter_init(&iter, list);
    // "@av" gives a new reference to the argument array on each pass, released with the other
    // pieces at the end of the loop.
    while (g_variant_iter_next(&iter, "(t@av)", &time, &args)) {
        GVariant* profile = g_variant_get_child_value(args, 0);
        GVariant* device = g_variant_get_child_value(args, 1);
        GVariant* profilePath = g_variant_get_variant(profile);
        GVariant* devicePath = g_variant_get_variant(device);
        out.emplace_back(g_variant_get_string(profilePath, nullptr),
                         g_variant_get_string(devicePath, nullptr));
        for (GVariant* v : {profilePath, devicePath, profile, device, args})
            g_variant_unref(v);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return out;
}

// Three steps, each stopping on failure: the mock adds an ethernet device, an unsaved profile is
// added for it, and the mock adds an active connection joining the two. For name "eth0" the
// profile id is "Wired eth0" and the active connection's name is "wired_eth0".
void NetworkManagerStandIn::AddWiredDevice(const std::string& name, const std::string& ipv4Method) {
    GVariant* reply = Call(bus_, kMockPath, kMock, "AddEthernetDevice",
                           g_variant_new("(ssi)", name.c_str(), name.c_str(), 100), "(s)");
    if (reply == nullptr)
        return;
    const char* devicePath = nullptr;
    // "&s" borrows the path from reply, so it is copied before the unref.
    g_variant_get(reply, "(&s)", &devicePath);
    const std::string device = devicePath;
    g_variant_unref(reply);

    GVariantBuilder settings;
    // Builds {"connection": {id, uuid, type}, "ipv4": {method}}; each entry needs two closes, one
    // for its inner dictionary and one for the entry itself.
    g_variant_builder_init(&settings, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_open(&settings, G_VARIANT_TYPE("{sa{sv}}"));
    g_variant_builder_add(&settings, "s", "connection");
    g_variant_builder_open(&settings, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&settings, "{sv}", "id", g_variant_new_string(("Wired " + name).c_str()));
    g_variant_builder_add(&settings, "{sv}", "uuid", g_variant_new_string(Uuid().c_str()));
    g_variant_builder_add(&settings, "{sv}", "type", g_variant_new_string("802-3-ethernet"));
    g_variant_builder_close(&settings);
    g_variant_builder_close(&settings);
    g_variant_builder_open(&settings, G_VARIANT_TYPE("{sa{sv}}"));
    g_variant_builder_add(&settings, "s", "ipv4");
    g_variant_builder_open(&settings, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&settings, "{sv}", "method", g_variant_new_string(ipv4Method.c_str()));
    g_variant_builder_close(&settings);
    g_variant_builder_close(&settings);
    // g_variant_new ends the builder when it is passed for the a{sa{sv}} argument.
    reply = Call(bus_, kSettingsPath, "org.freedesktop.NetworkManager.Settings",
                 "AddConnectionUnsaved", g_variant_new("(a{sa{sv}})", &settings), "(o)");
    if (reply == nullptr)
        return;
    const char* profilePath = nullptr;
    g_variant_get(reply, "(&o)", &profilePath);
    const std::string profile = profilePath;
    g_variant_unref(reply);

    // The device list goes as a one-element string array from g_variant_new_strv, which "@as"
    // takes.
    const char* devices[] = {device.c_str()};
    reply = Call(bus_, kMockPath, kMock, "AddActiveConnection",
                 g_variant_new("(@assssu)", g_variant_new_strv(devices, 1), profile.c_str(), "/",
                               ("wired_" + name).c_str(), 2u),
                 "(s)");
    if (reply != nullptr)
        g_variant_unref(reply);
}

// Adds an unsaved pptp VPN profile with id `id`. When `active` is set, it is activated through the
// manager, and the method waits up to about 20 seconds for an active connection with that id to
// report state 2, adding a non-fatal failure otherwise.
void NetworkManagerStandIn::AddForeignVpn(const std::string& id, bool active) {
    GVariantBuilder settings;
    g_variant_builder_init(&settings, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_open(&settings, G_VARIANT_TYPE("{sa{sv}}"));
    g_variant_builder_add(&settings, "s", "connection");
    g_variant_builder_open(&settings, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&settings, "{sv}", "id", g_variant_new_string(id.c_str()));
    g_variant_builder_add(&settings, "{sv}", "uuid", g_variant_new_string(Uuid().c_str()));
    g_variant_builder_add(&settings, "{sv}", "type", g_variant_new_string("vpn"));
    g_variant_builder_close(&settings);
    g_variant_builder_close(&settings);
    g_variant_builder_open(&settings, G_VARIANT_TYPE("{sa{sv}}"));
    g_variant_builder_add(&settings, "s", "vpn");
    g_variant_builder_open(&settings, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&settings, "{sv}", "service-type",
                          g_variant_new_string("org.freedesktop.NetworkManager.pptp"));
    g_variant_builder_close(&settings);
    g_variant_builder_close(&settings);
    GVariant* reply = Call(bus_, kSettingsPath, "org.freedesktop.NetworkManager.Settings",
                           "AddConnectionUnsaved", g_variant_new("(a{sa{sv}})", &settings), "(o)");
    if (reply == nullptr)
        return;
    const char* profilePath = nullptr;
    g_variant_get(reply, "(&o)", &profilePath);
    const std::string profile = profilePath;
    g_variant_unref(reply);
    if (!active)
        return;
    reply = Call(bus_, kManagerPath, kManager, "ActivateConnection",
                 g_variant_new("(ooo)", profile.c_str(), "/", "/"), "(o)");
    if (reply != nullptr)
        g_variant_unref(reply);
    // Each try reads the full ActiveConnections list with its property calls.
    const bool up = TryUntil([&] {
        for (const Active& tunnel : ActiveConnections()) {
            if (tunnel.id == id && tunnel.state == 2)
                return true;
        }
        return false;
    });
    EXPECT_TRUE(up) << "the foreign tunnel did not come up";
}

} // namespace testsupport
