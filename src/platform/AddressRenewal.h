#pragma once

#include <chrono>
#include <string>

// Putting the computer's own network settings back after a tunnel has gone.
namespace platform {

class AddressRenewal {
  public:
    virtual ~AddressRenewal() = default;
    // Restores the addresses, routes and name servers the tunnel replaced;
    // its outcome is not reported.
    virtual void RenewAddresses() = 0;
};

// NetworkManager itself puts back the routes and name servers of the
// computer's connections when a VPN goes down, and keeps their addresses
// (DHCP leases included) all along. Activating those connections again, the
// nearest thing to renewing every adapter's lease, would take each one down
// and up: Wi-Fi re-associates and every other program's connections break. So
// the renewal only waits, bounded, until NetworkManager has finished taking
// VPN connections down, and touches no device.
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
