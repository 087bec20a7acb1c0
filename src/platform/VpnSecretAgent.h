#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The program's secret agent with NetworkManager: the tunnel profiles leave
// the VPN password to their agent (password-flags 1), so NetworkManager asks
// for it when it needs it and never keeps it. The agent answers only for the
// profiles it was given a password for, and only with the "vpn" secrets;
// every other request gets "no secrets". It runs on a thread of its own with
// its own bus connection, so it answers while the program's thread waits.
namespace platform {

class VpnSecretAgent {
  public:
    // Registers with NetworkManager on the bus at `busAddress` (empty: the
    // system bus), waiting at most `timeout`.
    VpnSecretAgent(const std::string& busAddress, std::chrono::milliseconds timeout);
    // Leaves the bus: NetworkManager asks it nothing more.
    ~VpnSecretAgent();
    VpnSecretAgent(const VpnSecretAgent&) = delete;
    VpnSecretAgent& operator=(const VpnSecretAgent&) = delete;

    // NetworkManager knows the agent: it will be asked.
    bool registered() const;

    // The password of the profile with `uuid`, until `Withdraw`.
    void Offer(const std::string& uuid, const std::string& password);
    void Withdraw(const std::string& uuid);

    // What the agent answers NetworkManager for `uuid`'s `setting`; empty:
    // no secrets.
    std::optional<std::string> PasswordFor(const std::string& uuid,
                                           const std::string& setting) const;

  private:
    void Run(const std::string& busAddress);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, std::string> passwords_;
    bool started_ = false;
    bool registered_ = false;
    bool stopping_ = false;
    GMainContext* context_ = nullptr;
    // Ends a registration that never completes: libnm registers only with a
    // NetworkManager run by root, and waits for one until cancelled.
    GCancellable* cancel_ = g_cancellable_new();
    std::thread thread_;
};

} // namespace platform
