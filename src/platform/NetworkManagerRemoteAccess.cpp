#include "platform/NetworkManagerRemoteAccess.h"

#include "platform/NmClientSession.h"
#include "platform/TextCodec.h"

#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kNetProtocolIpv6 = 8;

std::vector<const char*> ServicesInOrder(VpnStrategy strategy) {
    using S = NetworkManagerRemoteAccess;
    switch (strategy) {
    case VpnStrategy::PptpOnly:
        return {S::kPptpService};
    case VpnStrategy::L2tpOnly:
        return {S::kL2tpService};
    case VpnStrategy::L2tpFirst:
        return {S::kL2tpService, S::kPptpService};
    case VpnStrategy::Default:
    case VpnStrategy::PptpFirst:
        break;
    }
    return {S::kPptpService, S::kL2tpService};
}

// The credentials of one dial; absent while the entry is only written.
struct Credentials {
    std::string userName;
    std::string password;
};

// The profile for `entry` tunnelled with `service`. The option bits become the
// settings both PPP plug-ins understand: with MS-CHAP v2 required every other
// authentication is refused, required data encryption is MPPE, and only an
// entry that routes through the remote gateway makes the tunnel the default route.
NMConnection* BuildProfile(const std::string& name, const std::string& uuid, const VpnEntry& entry,
                           const char* service, const Credentials* credentials) {
    NMConnection* profile = nm_simple_connection_new();

    NMSetting* connection = nm_setting_connection_new();
    g_object_set(connection, NM_SETTING_CONNECTION_ID, name.c_str(), NM_SETTING_CONNECTION_UUID,
                 uuid.c_str(), NM_SETTING_CONNECTION_TYPE, NM_SETTING_VPN_SETTING_NAME,
                 NM_SETTING_CONNECTION_AUTOCONNECT, FALSE, nullptr);
    nm_connection_add_setting(profile, connection);

    NMSetting* vpn = nm_setting_vpn_new();
    g_object_set(vpn, NM_SETTING_VPN_SERVICE_TYPE, service, nullptr);
    auto* vpnSetting = NM_SETTING_VPN(vpn);
    nm_setting_vpn_add_data_item(vpnSetting, "gateway", ToUtf8(entry.serverAddress).c_str());
    // 0: NetworkManager itself holds the password, in memory with the profile.
    nm_setting_vpn_add_data_item(vpnSetting, "password-flags", "0");
    if ((entry.options & VpnOption::RequireMsChap2) != 0) {
        for (const char* refused : {"refuse-eap", "refuse-pap", "refuse-chap", "refuse-mschap"})
            nm_setting_vpn_add_data_item(vpnSetting, refused, "yes");
    }
    if ((entry.options & VpnOption::RequireDataEncryption) != 0)
        nm_setting_vpn_add_data_item(vpnSetting, "require-mppe", "yes");
    if (credentials != nullptr) {
        nm_setting_vpn_add_data_item(vpnSetting, "user", credentials->userName.c_str());
        nm_setting_vpn_add_secret(vpnSetting, "password", credentials->password.c_str());
    }
    nm_connection_add_setting(profile, vpn);

    NMSetting* ip4 = nm_setting_ip4_config_new();
    g_object_set(ip4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO,
                 NM_SETTING_IP_CONFIG_NEVER_DEFAULT,
                 (entry.options & VpnOption::RemoteDefaultGateway) == 0 ? TRUE : FALSE, nullptr);
    nm_connection_add_setting(profile, ip4);

    if ((entry.netProtocols & kNetProtocolIpv6) == 0) {
        NMSetting* ip6 = nm_setting_ip6_config_new();
        g_object_set(ip6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_IGNORE,
                     nullptr);
        nm_connection_add_setting(profile, ip6);
    }
    return profile;
}

NMActiveConnection* FindActive(NMClient* client, const std::string& path) {
    const GPtrArray* active = nm_client_get_active_connections(client);
    for (guint i = 0; i < active->len; ++i) {
        auto* connection = NM_ACTIVE_CONNECTION(g_ptr_array_index(active, i));
        if (path == nm_object_get_path(NM_OBJECT(connection)))
            return connection;
    }
    return nullptr;
}

bool DeleteProfile(NmClientSession& session, const std::string& path,
                   std::chrono::milliseconds timeout) {
    NMRemoteConnection* profile = nm_client_get_connection_by_path(session.client(), path.c_str());
    if (profile == nullptr)
        return true;
    GAsyncResult* result = session.Await(
        [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            nm_remote_connection_delete_async(profile, cancel, done, data);
        },
        timeout);
    if (result == nullptr)
        return false;
    const bool deleted = nm_remote_connection_delete_finish(profile, result, nullptr);
    g_object_unref(result);
    return deleted;
}

void Deactivate(NmClientSession& session, NMActiveConnection* active,
                std::chrono::milliseconds timeout) {
    GAsyncResult* result = session.Await(
        [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            nm_client_deactivate_connection_async(session.client(), active, cancel, done, data);
        },
        timeout);
    if (result == nullptr)
        return;
    nm_client_deactivate_connection_finish(session.client(), result, nullptr);
    g_object_unref(result);
}

bool Unfinished(NMActiveConnectionState state) {
    return state == NM_ACTIVE_CONNECTION_STATE_UNKNOWN ||
           state == NM_ACTIVE_CONNECTION_STATE_ACTIVATING;
}

} // namespace

NetworkManagerRemoteAccess::NetworkManagerRemoteAccess() : NetworkManagerRemoteAccess(Options{}) {}

NetworkManagerRemoteAccess::NetworkManagerRemoteAccess(Options options)
    : options_(std::move(options)) {}

NetworkManagerRemoteAccess::~NetworkManagerRemoteAccess() {
    while (!open_.empty())
        HangUp(open_.begin()->first);
    while (!entries_.empty())
        DeleteEntry(FromUtf8(entries_.begin()->first));
}

bool NetworkManagerRemoteAccess::ProfileInUse(const std::string& profilePath) const {
    for (const auto& [handle, connection] : open_) {
        if (connection.profilePath == profilePath)
            return true;
    }
    return false;
}

bool NetworkManagerRemoteAccess::WriteEntry(std::u16string_view name, const VpnEntry& entry) {
    NmClientSession session(options_.busAddress);
    if (!session.running())
        return false;
    const std::string id = ToUtf8(name);

    // Writing replaces the entry: drop our earlier profile of that name and any
    // idle one a previous run left behind. A profile that carries a tunnel stays.
    std::vector<std::string> replaced;
    const GPtrArray* profiles = nm_client_get_connections(session.client());
    const GPtrArray* active = nm_client_get_active_connections(session.client());
    for (guint i = 0; i < profiles->len; ++i) {
        auto* profile = NM_CONNECTION(g_ptr_array_index(profiles, i));
        const char* profileId = nm_connection_get_id(profile);
        if (profileId == nullptr || id != profileId)
            continue;
        const std::string path = nm_connection_get_path(profile);
        bool carriesTunnel = ProfileInUse(path);
        for (guint j = 0; j < active->len && !carriesTunnel; ++j) {
            NMRemoteConnection* used = nm_active_connection_get_connection(
                NM_ACTIVE_CONNECTION(g_ptr_array_index(active, j)));
            carriesTunnel = used != nullptr && path == nm_connection_get_path(NM_CONNECTION(used));
        }
        if (!carriesTunnel)
            replaced.push_back(path);
    }
    // The lists above change while requests are answered: delete afterwards.
    for (const std::string& path : replaced)
        DeleteProfile(session, path, options_.callTimeout);
    entries_.erase(id);

    gchar* uuid = nm_utils_uuid_generate();
    WrittenEntry written{entry, uuid, {}};
    g_free(uuid);
    NMConnection* profile =
        BuildProfile(id, written.uuid, entry, ServicesInOrder(entry.strategy).front(), nullptr);
    GAsyncResult* result = session.Await(
        [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            nm_client_add_connection_async(session.client(), profile, FALSE, cancel, done, data);
        },
        options_.callTimeout);
    g_object_unref(profile);
    if (result == nullptr)
        return false;
    NMRemoteConnection* added = nm_client_add_connection_finish(session.client(), result, nullptr);
    g_object_unref(result);
    if (added == nullptr)
        return false;
    written.profilePath = nm_connection_get_path(NM_CONNECTION(added));
    g_object_unref(added);
    entries_[id] = std::move(written);
    return true;
}

DialOutcome NetworkManagerRemoteAccess::Dial(std::u16string_view name, std::u16string_view userName,
                                             std::u16string_view password) {
    const DialOutcome failed{DialError::Failed, kNoConnection};
    const std::string id = ToUtf8(name);
    auto written = entries_.find(id);
    if (written == entries_.end())
        return failed;
    NmClientSession session(options_.busAddress);
    if (!session.running())
        return failed;
    const WrittenEntry& entry = written->second;
    NMRemoteConnection* profile =
        nm_client_get_connection_by_path(session.client(), entry.profilePath.c_str());
    if (profile == nullptr)
        return failed;

    // A tunnel of this entry that we did not open is a dial that was never
    // closed properly, perhaps by an earlier run.
    const GPtrArray* active = nm_client_get_active_connections(session.client());
    for (guint i = 0; i < active->len; ++i) {
        auto* connection = NM_ACTIVE_CONNECTION(g_ptr_array_index(active, i));
        const char* activeId = nm_active_connection_get_id(connection);
        if (activeId == nullptr || id != activeId)
            continue;
        bool ours = false;
        for (const auto& [handle, open] : open_)
            ours = ours || open.activePath == nm_object_get_path(NM_OBJECT(connection));
        const NMActiveConnectionState state = nm_active_connection_get_state(connection);
        if (!ours && (state == NM_ACTIVE_CONNECTION_STATE_ACTIVATING ||
                      state == NM_ACTIVE_CONNECTION_STATE_ACTIVATED))
            return {DialError::AlreadyInProgress, kNoConnection};
    }

    const Credentials credentials{ToUtf8(userName), ToUtf8(password)};
    for (const char* service : ServicesInOrder(entry.entry.strategy)) {
        NMConnection* settings = BuildProfile(id, entry.uuid, entry.entry, service, &credentials);
        GVariant* serialized = nm_connection_to_dbus(settings, NM_CONNECTION_SERIALIZE_ALL);
        g_object_unref(settings);
        GAsyncResult* updated = session.Await(
            [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                nm_remote_connection_update2(profile, serialized,
                                             NM_SETTINGS_UPDATE2_FLAG_IN_MEMORY, nullptr, cancel,
                                             done, data);
            },
            options_.callTimeout);
        if (updated == nullptr)
            return failed;
        GVariant* reply = nm_remote_connection_update2_finish(profile, updated, nullptr);
        g_object_unref(updated);
        if (reply == nullptr)
            return failed;
        g_variant_unref(reply);

        GError* error = nullptr;
        GAsyncResult* started = session.Await(
            [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                nm_client_activate_connection_async(session.client(), NM_CONNECTION(profile),
                                                    nullptr, nullptr, cancel, done, data);
            },
            options_.callTimeout);
        if (started == nullptr)
            continue;
        NMActiveConnection* connection =
            nm_client_activate_connection_finish(session.client(), started, &error);
        g_object_unref(started);
        if (connection == nullptr) {
            const bool alreadyActive =
                g_error_matches(error, NM_MANAGER_ERROR,
                                NM_MANAGER_ERROR_CONNECTION_ALREADY_ACTIVE) ||
                RemoteErrorName(error) == "org.freedesktop.NetworkManager.ConnectionAlreadyActive";
            g_clear_error(&error);
            if (alreadyActive)
                return {DialError::AlreadyInProgress, kNoConnection};
            continue;
        }

        const std::string activePath = nm_object_get_path(NM_OBJECT(connection));
        NMClient* client = session.client();
        session.RunUntil(
            [&] {
                return FindActive(client, activePath) == nullptr ||
                       !Unfinished(nm_active_connection_get_state(connection));
            },
            options_.activationTimeout);
        const bool up =
            FindActive(client, activePath) != nullptr &&
            nm_active_connection_get_state(connection) == NM_ACTIVE_CONNECTION_STATE_ACTIVATED;
        if (up) {
            g_object_unref(connection);
            const ConnectionHandle handle = nextHandle_++;
            open_[handle] = {activePath, entry.profilePath};
            return {DialError::None, handle};
        }
        // Not up in time, or gone down: leave nothing half-open behind.
        if (NMActiveConnection* stuck = FindActive(client, activePath))
            Deactivate(session, stuck, options_.callTimeout);
        g_object_unref(connection);
    }
    return failed;
}

void NetworkManagerRemoteAccess::DeleteEntry(std::u16string_view name) {
    auto written = entries_.find(ToUtf8(name));
    if (written == entries_.end())
        return;
    const std::string profilePath = written->second.profilePath;
    entries_.erase(written);
    if (ProfileInUse(profilePath))
        return; // goes with the hang-up of its connection
    NmClientSession session(options_.busAddress);
    if (session.running())
        DeleteProfile(session, profilePath, options_.callTimeout);
}

void NetworkManagerRemoteAccess::HangUp(ConnectionHandle handle) {
    auto open = open_.find(handle);
    if (open == open_.end())
        return;
    const OpenConnection connection = open->second;
    open_.erase(open);
    NmClientSession session(options_.busAddress);
    if (!session.running())
        return;
    if (NMActiveConnection* active = FindActive(session.client(), connection.activePath))
        Deactivate(session, active, options_.callTimeout);
    bool stillWritten = false;
    for (const auto& [id, written] : entries_)
        stillWritten = stillWritten || written.profilePath == connection.profilePath;
    if (!stillWritten && !ProfileInUse(connection.profilePath))
        DeleteProfile(session, connection.profilePath, options_.callTimeout);
}

} // namespace platform
