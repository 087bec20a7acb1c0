#include "platform/AddressRenewal.h"

#include "platform/NmClientSession.h"

#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct Renewal {
    NMDevice* device;
    NMRemoteConnection* profile;
};

// Devices whose active profile is not a tunnel and takes IPv4 from DHCP; taken
// up front because the client's lists change while requests are answered.
std::vector<Renewal> DhcpDevices(NMClient* client) {
    std::vector<Renewal> found;
    const GPtrArray* devices = nm_client_get_devices(client);
    for (guint i = 0; i < devices->len; ++i) {
        auto* device = NM_DEVICE(g_ptr_array_index(devices, i));
        NMActiveConnection* active = nm_device_get_active_connection(device);
        if (active == nullptr || nm_active_connection_get_vpn(active))
            continue;
        NMRemoteConnection* profile = nm_active_connection_get_connection(active);
        if (profile == nullptr)
            continue;
        NMSettingIPConfig* ip4 = nm_connection_get_setting_ip4_config(NM_CONNECTION(profile));
        const char* method = ip4 != nullptr ? nm_setting_ip_config_get_method(ip4) : nullptr;
        if (method == nullptr || std::strcmp(method, NM_SETTING_IP4_CONFIG_METHOD_AUTO) != 0)
            continue;
        found.push_back(
            {NM_DEVICE(g_object_ref(device)), NM_REMOTE_CONNECTION(g_object_ref(profile))});
    }
    return found;
}

} // namespace

NetworkManagerAddressRenewal::NetworkManagerAddressRenewal(std::string busAddress,
                                                           std::chrono::milliseconds callTimeout)
    : busAddress_(std::move(busAddress)), callTimeout_(callTimeout) {}

void NetworkManagerAddressRenewal::RenewAddresses() {
    NmClientSession session(busAddress_);
    if (!session.running())
        return;
    for (const Renewal& renewal : DhcpDevices(session.client())) {
        GAsyncResult* result = session.Await(
            [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                nm_client_activate_connection_async(session.client(),
                                                    NM_CONNECTION(renewal.profile), renewal.device,
                                                    nullptr, cancel, done, data);
            },
            callTimeout_);
        if (result != nullptr) {
            if (NMActiveConnection* renewed =
                    nm_client_activate_connection_finish(session.client(), result, nullptr))
                g_object_unref(renewed);
            g_object_unref(result);
        }
        g_object_unref(renewal.profile);
        g_object_unref(renewal.device);
    }
}

} // namespace platform
