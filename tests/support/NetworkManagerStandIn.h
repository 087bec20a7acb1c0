#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace testsupport {

// NetworkManager as the dialer meets it on the bus, for the life of the object:
// a private D-Bus daemon with python-dbusmock's NetworkManager template
// (extended by tests/support/nm_standin.py) on it. Pass `address()` to the
// program's NetworkManager code in place of the system bus.
class NetworkManagerStandIn {
  public:
    NetworkManagerStandIn();
    ~NetworkManagerStandIn();
    NetworkManagerStandIn(const NetworkManagerStandIn&) = delete;
    NetworkManagerStandIn& operator=(const NetworkManagerStandIn&) = delete;

    bool running() const { return bus_ != nullptr; }
    const std::string& address() const { return address_; }

    // What NetworkManager holds now.
    struct Profile {
        std::string path;
        std::string id;
        std::string serviceType;
        std::vector<std::pair<std::string, std::string>> data; // vpn.data, sorted by key
        bool neverDefault = false;
        bool autoconnect = true;
        std::string ipv6Method;
    };
    std::vector<Profile> Profiles() const;
    std::vector<std::string> ProfileIds() const;
    // The secrets NetworkManager holds for the profile's VPN setting.
    std::vector<std::pair<std::string, std::string>> VpnSecrets(const std::string& path) const;
    struct Active {
        std::string path;
        std::string id;
        unsigned state = 0;
    };
    std::vector<Active> ActiveConnections() const;

    // Outcome of activating a VPN profile of `serviceType` (see nm_standin.py).
    void SetVpnOutcome(const std::string& serviceType, const std::string& outcome);
    void RefuseNewProfiles(bool refuse);
    // Every VPN tunnel goes "deactivating" and stays so (a plug-in hanging in
    // its disconnect); how many.
    int StickTunnelsInDeactivating();
    bool SecretSeenOnCommandLine() const;
    bool ProfileWrittenToDisk() const;
    // Names of the requests the manager object received, in order
    // ("ActivateConnection", "DeactivateConnection", ...).
    std::vector<std::string> ManagerCalls() const;
    // Object paths given to ActivateConnection, in order (profile, device).
    std::vector<std::pair<std::string, std::string>> Activations() const;

    // An ethernet device `name`, up with a profile whose IPv4 method is `ipv4Method`.
    void AddWiredDevice(const std::string& name, const std::string& ipv4Method);
    // A VPN profile `id` made outside the program (left by an earlier run),
    // with its tunnel up when `active`.
    void AddForeignVpn(const std::string& id, bool active = true);

  private:
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
    std::string address_;
    GDBusConnection* bus_ = nullptr;
};

} // namespace testsupport
