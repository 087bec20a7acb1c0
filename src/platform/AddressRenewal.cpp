/*
 * Waits, bounded by the call timeout, until NetworkManager has no VPN connection left in the
 * deactivating state, opening a fresh session on the configured bus for each renewal and touching
 * no device.
 */
#include "platform/AddressRenewal.h"

#include "platform/NmClientSession.h"

#include <utility>

namespace platform {
namespace {

// A VPN connection NetworkManager is still taking down.
bool VpnGoingDown(NMClient* client) {
    const GPtrArray* active = nm_client_get_active_connections(client);
    for (guint i = 0; i < active->len; ++i) {
        auto* connection = NM_ACTIVE_CONNECTION(g_ptr_array_index(active, i));
        // Only VPN connections count here; a non-VPN connection that is being deactivated does not
        // hold the wait.
        if (nm_active_connection_get_vpn(connection) &&
            nm_active_connection_get_state(connection) == NM_ACTIVE_CONNECTION_STATE_DEACTIVATING)
            return true;
    }
    return false;
}

} // namespace

NetworkManagerAddressRenewal::NetworkManagerAddressRenewal(std::string busAddress,
                                                           std::chrono::milliseconds callTimeout)
    : busAddress_(std::move(busAddress)), callTimeout_(callTimeout) {}

void NetworkManagerAddressRenewal::RenewAddresses() {
    NmClientSession session(busAddress_);
    // Without a running session there is nothing to wait for, so the renewal ends silently.
    if (!session.running())
        return;
    NMClient* client = session.client();
    session.RunUntil([&] { return !VpnGoingDown(client); }, callTimeout_);
}

} // namespace platform
