#pragma once

#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <sys/types.h>

#include <memory>
#include <string>

// A real Secret Service for the life of the object: a private session bus and
// gnome-keyring-daemon on it with an unlocked login keyring in a temporary
// home. The process's DBUS_SESSION_BUS_ADDRESS points at that bus meanwhile.
namespace testsupport {

class SecretServiceBed {
  public:
    // Why it cannot run here (a program missing); empty when it can.
    static std::string Unavailable();

    SecretServiceBed();
    ~SecretServiceBed();
    SecretServiceBed(const SecretServiceBed&) = delete;
    SecretServiceBed& operator=(const SecretServiceBed&) = delete;

    // The keyring answers on the bus.
    bool running() const { return running_; }

  private:
    TempFolder home_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    bool running_ = false;
    std::unique_ptr<ScopedEnv> address_;
};

// Points DBUS_SESSION_BUS_ADDRESS at a bus that is not there, so that
// nothing of the desktop running the tests (its keyring) is reached.
class NoSessionBus {
  public:
    NoSessionBus() : address_("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/d7overe-bus") {}

  private:
    ScopedEnv address_;
};

} // namespace testsupport
