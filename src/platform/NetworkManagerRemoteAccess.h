#pragma once

#include "platform/RemoteAccess.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

// Remote access through NetworkManager. An entry is kept here until it is
// dialled; dialling hands NetworkManager a VPN profile named after the entry,
// usable by this user only (connection.permissions, so the right to change
// one's own connections is enough), with the user name, and activates it in
// the same call; the password stays with the program's secret agent, which
// gives it to NetworkManager for that profile alone. PPTP and L2TP are tried
// in the order of the entry's strategy. The profile is volatile (in memory
// only, gone when its tunnel ends) and bound to a bus connection this object
// keeps open: when the program ends in any way, NetworkManager ends the
// tunnel and forgets the profile. Ending a tunnel ourselves hangs it up
// first, then removes what NetworkManager still holds of it.
namespace platform {

class NetworkManagerRemoteAccess final : public RemoteAccess {
  public:
    struct Options {
        // Empty: the system bus.
        std::string busAddress;
        // How long one protocol may take to bring its tunnel up.
        std::chrono::milliseconds activationTimeout{45000};
        // How long NetworkManager may take to answer a single request.
        std::chrono::milliseconds callTimeout{10000};
        // The user the profiles are made for; empty: the user running the program.
        std::string userName;
        // Called about every 20 ms while a request waits for NetworkManager on
        // the calling thread, so that thread's windows keep answering.
        std::function<void()> whileWaiting;
    };

    static constexpr const char* kPptpService = "org.freedesktop.NetworkManager.pptp";
    static constexpr const char* kL2tpService = "org.freedesktop.NetworkManager.l2tp";

    NetworkManagerRemoteAccess();
    explicit NetworkManagerRemoteAccess(Options options);
    // Hangs up what is still open and deletes the profiles it wrote.
    ~NetworkManagerRemoteAccess() override;
    NetworkManagerRemoteAccess(const NetworkManagerRemoteAccess&) = delete;
    NetworkManagerRemoteAccess& operator=(const NetworkManagerRemoteAccess&) = delete;

    bool WriteEntry(std::u16string_view name, const VpnEntry& entry) override;
    DialOutcome Dial(std::u16string_view name, std::u16string_view userName,
                     std::u16string_view password) override;
    void DeleteEntry(std::u16string_view name) override;
    bool HangUp(ConnectionHandle handle) override;
    void WatchConnection(ConnectionHandle handle, std::function<void()> dropped) override;
    // The tunnel's IPv4 configuration as NetworkManager holds it: its address,
    // and that address's point-to-point peer, else the gateway.
    std::optional<TunnelEnds> TunnelAddresses(ConnectionHandle handle) override;
    void SetAttemptObserver(std::function<void(std::u16string_view)> observer) override;
    void CancelDial() override;
    int RemoveLeftovers(std::u16string_view name) override;
    void EndAll(std::u16string_view name) override;

    // "user:NAME", the permission the profiles carry.
    std::string Permission() const;

  private:
    struct WrittenEntry {
        VpnEntry entry;
    };
    class Watch;
    struct OpenConnection {
        std::string activePath;
        std::string profilePath;
        std::string uuid;
        std::shared_ptr<Watch> watch;
    };

    bool ProfileInUse(const std::string& profilePath) const;
    bool Held(const std::string& profilePath) const;
    int RemoveProfilesOfUser(const std::string& id, bool keepHeld);
    void UseWaitHook(class NmClientSession& session) const;
    // The agent that hands NetworkManager the password, there while a dial
    // goes on or a tunnel is open.
    class VpnSecretAgent& SecretAgent();
    void ReleaseSecretAgentWhenIdle();

    Options options_;
    // Declared first: it closes last, after the destructor has hung up.
    std::unique_ptr<class NmActivationBus> activationBus_;
    std::unique_ptr<class VpnSecretAgent> secretAgent_;
    std::map<std::string, WrittenEntry> entries_;
    std::map<ConnectionHandle, OpenConnection> open_;
    ConnectionHandle nextHandle_ = 1;
    std::function<void(std::u16string_view)> attemptObserver_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ending_{false};
};

} // namespace platform
