#pragma once

#include <chrono>
#include <string>

// Renewing the computer's network addresses after a tunnel has gone, so that
// every adapter asks its DHCP server again.
namespace platform {

class AddressRenewal {
  public:
    virtual ~AddressRenewal() = default;
    // Starts the renewal; its outcome is not reported.
    virtual void RenewAddresses() = 0;
};

// Asks NetworkManager to activate again the profile of every device that takes
// its IPv4 address from DHCP, which makes the device start a fresh DHCP
// exchange. Tunnels and statically addressed devices are left alone.
class NetworkManagerAddressRenewal final : public AddressRenewal {
  public:
    // `busAddress` empty: the system bus.
    explicit NetworkManagerAddressRenewal(
        std::string busAddress = {},
        std::chrono::milliseconds callTimeout = std::chrono::seconds(5));
    void RenewAddresses() override;

  private:
    std::string busAddress_;
    std::chrono::milliseconds callTimeout_;
};

} // namespace platform
