#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// The real NetworkManager for the life of the object (tools/nmbed/nm-bed.sh):
// its own network namespace "d7nm13-…" with eth0 10.77.0.2/24 facing a far
// side at 10.77.0.1 in "d7nm13g-…", a private system bus without polkit, and
// either the installed pptp and l2tp plug-ins or the test plug-in, which brings
// a TUN device up (10.66.0.2, peer 10.66.0.1) instead of pppd. Pass `address()`
// to the program's NetworkManager code in place of the system bus.
//
// The daemon, its bus and its plug-ins are stopped and the namespaces removed
// when the object goes, and also when the test process dies: the bed script
// ends everything once its standard input, held by this object, closes.
namespace testsupport {

class RealNetworkManager {
  public:
    enum class Plugins {
        Installed, // Debian's network-manager-pptp and network-manager-l2tp
        Test,      // test-vpn-service for both service types
    };

    // Why the daemon cannot run here (no namespaces, a program missing); empty when it can.
    static std::string Unavailable(Plugins plugins = Plugins::Test);

    // `farSide`: the name of a network namespace (a NetSim's) to be the far
    // side in place of a namespace of the bed's own; the nodes of that
    // simulated network are then reached through 10.77.0.1, and the test
    // plug-in's tunnel answers echo after the node's delay.
    explicit RealNetworkManager(Plugins plugins = Plugins::Test, const std::string& farSide = {});
    ~RealNetworkManager();
    RealNetworkManager(const RealNetworkManager&) = delete;
    RealNetworkManager& operator=(const RealNetworkManager&) = delete;

    bool running() const { return !address_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& address() const { return address_; }
    const std::string& nameSpace() const { return namespace_; }
    const std::string& stateFolder() const { return state_; }

    // What NetworkManager holds now, as nmcli reports it.
    struct Profile {
        std::string id;
        std::string uuid;
        std::string type;
        std::string serviceType;
        std::vector<std::pair<std::string, std::string>> data; // vpn.data, sorted by key
        std::string permissions;                               // "user:NAME", or empty
        bool neverDefault = false;
        bool autoconnect = true;
    };
    std::vector<Profile> Profiles() const;
    // Profiles named `id`.
    int CountProfiles(const std::string& id) const;
    // The owners ("user:NAME") of the profiles named `id`, sorted.
    std::vector<std::string> OwnersOf(const std::string& id) const;
    struct Active {
        std::string id;
        std::string state; // "activated", "activating", ...
        std::string path;  // the active connection's object path
    };
    std::vector<Active> ActiveConnections() const;
    std::string ActivePathOf(const std::string& id) const;

    // nmcli with the bed's bus; exit status and standard output.
    std::pair<int, std::string> Nmcli(const std::vector<std::string>& args,
                                      const std::string& asUser = {}) const;

    // The namespace's IPv4 routes ("ip route" lines), its link names and eth0's
    // IPv4 address.
    std::vector<std::string> Routes() const;
    std::string DefaultRoute() const;
    std::vector<std::string> Links() const;
    std::string BaseAddress() const;
    // "dev NAME" of the route to `address`.
    std::string RouteDevice(const std::string& address) const;
    // One ICMP echo from inside the namespace is answered.
    bool Ping(const std::string& address) const;
    // The round trip of one ICMP echo from inside the namespace, in ms; -1
    // when none came back within `wait`.
    double RoundTrip(const std::string& address, std::chrono::milliseconds wait) const;

    // The test plug-in's behaviour for "pptp" or "l2tp" (ok, fail-connect,
    // fail-login, error, hang, "slow N").
    void SetPlugin(const std::string& kind, const std::string& behaviour) const;
    // Kills the test plug-in process of `kind` (SIGKILL); false when none runs.
    bool KillPlugin(const std::string& kind) const;
    // The test plug-in's event log and NetworkManager's own log (from the
    // last `ForgetDaemonLog` on).
    std::string PluginLog() const;
    std::string DaemonLog() const;
    void ForgetDaemonLog();

    // Stops NetworkManager alone (SIGTERM), bus and namespaces stay; true
    // once it has gone.
    bool StopDaemon() const;

  private:
    pid_t script_ = -1;
    int lifeline_ = -1;
    std::string state_;
    std::string address_;
    std::string namespace_;
    std::string error_;
    pid_t daemon_ = -1;
    std::size_t logStart_ = 0;
};

// Runs `argv` (argv[0] a full path) with `extraEnv` added; exit status (-1 when
// it could not run) and standard output.
std::pair<int, std::string> RunProgram(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& extraEnv = {});

} // namespace testsupport
