#pragma once

#include "platform/RemoteAccess.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

// Remote access through NetworkManager. An entry is an in-memory VPN profile
// (never written to disk) named after the entry and usable by this user only
// (connection.permissions), so the right to change one's own connections is
// enough. Dialling puts the user name into the profile and the password into
// its secrets, then activates it, PPTP and L2TP in the order of the entry's
// strategy. NetworkManager ends a tunnel whose profile is deleted, so a
// profile that carries an open connection is deleted when that connection is
// hung up instead of when the entry is.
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
    void SetAttemptObserver(std::function<void(std::u16string_view)> observer) override;
    void CancelDial() override;
    int RemoveLeftovers(std::u16string_view name) override;
    void EndAll(std::u16string_view name) override;

    // "user:NAME", the permission the profiles carry.
    std::string Permission() const;

  private:
    struct WrittenEntry {
        VpnEntry entry;
        std::string uuid;
        std::string profilePath;
    };
    class Watch;
    struct OpenConnection {
        std::string activePath;
        std::string profilePath;
        std::shared_ptr<Watch> watch;
    };

    bool ProfileInUse(const std::string& profilePath) const;
    bool Held(const std::string& profilePath) const;
    int RemoveProfilesOfUser(const std::string& id, bool keepHeld);
    void UseWaitHook(class NmClientSession& session) const;

    Options options_;
    std::map<std::string, WrittenEntry> entries_;
    std::map<ConnectionHandle, OpenConnection> open_;
    ConnectionHandle nextHandle_ = 1;
    std::function<void(std::u16string_view)> attemptObserver_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ending_{false};
};

} // namespace platform
