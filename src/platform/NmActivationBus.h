#pragma once

#include "platform/NmClientSession.h"

#include <chrono>
#include <mutex>
#include <string>

// The bus connection that asks NetworkManager for the tunnels, kept open for
// as long as the program may want one. Each profile goes to NetworkManager in
// the same call that activates it, volatile (in memory only, gone with its
// activation) and bound to this connection: when the connection closes, for
// whatever reason the program ended (a crash, kill -9, the display gone, the
// session ended), NetworkManager ends the tunnel and forgets the profile.
// NetworkManager 1.16 and later honour the binding.
namespace platform {

class NmActivationBus {
  public:
    explicit NmActivationBus(std::string busAddress);
    // Closes the connection: whatever was activated through it ends.
    ~NmActivationBus();
    NmActivationBus(const NmActivationBus&) = delete;
    NmActivationBus& operator=(const NmActivationBus&) = delete;

    struct Activation {
        std::string activePath; // empty when NetworkManager refused
        std::string profilePath;
        std::string errorName; // the D-Bus error NetworkManager answered with
    };
    // Adds `profile` bound to this connection and starts it. The answer comes
    // through `session`'s waits (its windows keep answering meanwhile).
    Activation AddAndActivate(NmClientSession& session, NMConnection* profile,
                              std::chrono::milliseconds timeout);

    // This connection's unique name on the bus, once opened; empty before.
    std::string UniqueName() const;

  private:
    GDBusConnection* Connection();

    std::string busAddress_;
    mutable std::mutex lock_;
    GDBusConnection* bus_ = nullptr;
};

} // namespace platform
