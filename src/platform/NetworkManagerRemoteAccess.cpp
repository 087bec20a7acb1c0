#include "platform/NetworkManagerRemoteAccess.h"

#include "platform/NmActivationBus.h"
#include "platform/NmClientSession.h"
#include "platform/TextCodec.h"
#include "platform/VpnSecretAgent.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <stop_token>
#include <thread>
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

// The user name of one dial (the password goes through the agent); absent
// while the entry is only written.
struct Credentials {
    std::string userName;
};

// The profile for `entry` tunnelled with `service`, usable by `permission` only.
// The option bits become the settings both PPP plug-ins understand: an entry
// that requires CHAP, MS-CHAP and MS-CHAP v2 refuses PAP (the password in clear)
// and EAP, required data encryption is MPPE, an entry that reconnects dropped
// links asks pppd to probe the server (LCP echo) so that a silent server ends
// the tunnel, and only an entry that routes through the remote gateway makes
// the tunnel the default route.
NMConnection* BuildProfile(const std::string& name, const std::string& uuid, const VpnEntry& entry,
                           const char* service, const std::string& permission,
                           const Credentials* credentials) {
    NMConnection* profile = nm_simple_connection_new();

    NMSetting* connection = nm_setting_connection_new();
    g_object_set(connection, NM_SETTING_CONNECTION_ID, name.c_str(), NM_SETTING_CONNECTION_UUID,
                 uuid.c_str(), NM_SETTING_CONNECTION_TYPE, NM_SETTING_VPN_SETTING_NAME,
                 NM_SETTING_CONNECTION_AUTOCONNECT, FALSE, nullptr);
    const std::string user = permission.substr(permission.find(':') + 1);
    nm_setting_connection_add_permission(NM_SETTING_CONNECTION(connection), "user", user.c_str(),
                                         nullptr);
    nm_connection_add_setting(profile, connection);

    NMSetting* vpn = nm_setting_vpn_new();
    g_object_set(vpn, NM_SETTING_VPN_SERVICE_TYPE, service, nullptr);
    auto* vpnSetting = NM_SETTING_VPN(vpn);
    nm_setting_vpn_add_data_item(vpnSetting, "gateway", ToUtf8(entry.serverAddress).c_str());
    // 1: the password belongs to an agent, ours, which NetworkManager asks
    // when it needs it; NetworkManager never keeps it.
    nm_setting_vpn_add_data_item(vpnSetting, "password-flags", "1");
    constexpr std::uint32_t kChapFamily =
        VpnOption::RequireChap | VpnOption::RequireMsChap | VpnOption::RequireMsChap2;
    if ((entry.options & kChapFamily) != 0) {
        nm_setting_vpn_add_data_item(vpnSetting, "refuse-eap", "yes");
        nm_setting_vpn_add_data_item(vpnSetting, "refuse-pap", "yes");
        const std::pair<std::uint32_t, const char*> chaps[] = {
            {VpnOption::RequireChap, "refuse-chap"},
            {VpnOption::RequireMsChap, "refuse-mschap"},
            {VpnOption::RequireMsChap2, "refuse-mschapv2"}};
        for (const auto& [bit, refused] : chaps) {
            if ((entry.options & bit) == 0)
                nm_setting_vpn_add_data_item(vpnSetting, refused, "yes");
        }
    }
    if ((entry.options & VpnOption::RequireDataEncryption) != 0)
        nm_setting_vpn_add_data_item(vpnSetting, "require-mppe", "yes");
    if ((entry.options2 & VpnOption2::ReconnectIfDropped) != 0) {
        nm_setting_vpn_add_data_item(vpnSetting, "lcp-echo-failure", "5");
        nm_setting_vpn_add_data_item(vpnSetting, "lcp-echo-interval", "30");
    }
    if (credentials != nullptr)
        nm_setting_vpn_add_data_item(vpnSetting, "user", credentials->userName.c_str());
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

// Whether the profile names `permission` ("user:NAME") among its users.
bool PermitsOnly(NMConnection* profile, const std::string& permission) {
    NMSettingConnection* connection = nm_connection_get_setting_connection(profile);
    if (connection == nullptr)
        return false;
    const guint count = nm_setting_connection_get_num_permissions(connection);
    for (guint i = 0; i < count; ++i) {
        const char* type = nullptr;
        const char* item = nullptr;
        if (nm_setting_connection_get_permission(connection, i, &type, &item, nullptr) &&
            type != nullptr && item != nullptr && permission == std::string(type) + ":" + item)
            return count == 1;
    }
    return false;
}

std::string CurrentUserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    return std::to_string(::geteuid());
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

// Asks NetworkManager to end the tunnel and waits until it has gone. False
// when it was refused or is still there after `timeout`.
bool Deactivate(NmClientSession& session, NMActiveConnection* active,
                std::chrono::milliseconds timeout) {
    const std::string path = nm_object_get_path(NM_OBJECT(active));
    GAsyncResult* result = session.Await(
        [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            nm_client_deactivate_connection_async(session.client(), active, cancel, done, data);
        },
        timeout);
    if (result == nullptr)
        return false;
    GError* error = nullptr;
    const bool accepted = nm_client_deactivate_connection_finish(session.client(), result, &error);
    g_object_unref(result);
    // Ended meanwhile by NetworkManager itself: gone just as well.
    const bool alreadyGone =
        !accepted && RemoteErrorName(error) == "org.freedesktop.NetworkManager.ConnectionNotActive";
    g_clear_error(&error);
    if (!accepted && !alreadyGone)
        return false;
    NMClient* client = session.client();
    return session.RunUntil([&] { return FindActive(client, path) == nullptr; }, timeout);
}

bool Unfinished(NMActiveConnectionState state) {
    return state == NM_ACTIVE_CONNECTION_STATE_UNKNOWN ||
           state == NM_ACTIVE_CONNECTION_STATE_ACTIVATING;
}

bool Ended(NMActiveConnectionState state) {
    return state == NM_ACTIVE_CONNECTION_STATE_DEACTIVATING ||
           state == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED;
}

// Active connections that carry the profile at `profilePath`.
std::vector<NMActiveConnection*> ActiveOf(NMClient* client, const std::string& profilePath) {
    std::vector<NMActiveConnection*> found;
    const GPtrArray* active = nm_client_get_active_connections(client);
    for (guint i = 0; i < active->len; ++i) {
        auto* connection = NM_ACTIVE_CONNECTION(g_ptr_array_index(active, i));
        NMRemoteConnection* used = nm_active_connection_get_connection(connection);
        if (used != nullptr && profilePath == nm_connection_get_path(NM_CONNECTION(used)))
            found.push_back(NM_ACTIVE_CONNECTION(g_object_ref(connection)));
    }
    return found;
}

// Hears, while it lives, whether a VPN plug-in reported that the server
// refused the login. NetworkManager keeps only the last failure a plug-in
// reports, and libnm's plug-ins follow a refusal with a connect failure of
// their own as they stop, so the reason NetworkManager gives is never the
// refusal: the plug-in's own signal is. Plug-ins broadcast it; one of another
// tunnel failing in the same moment would be heard as well.
class LoginRefusalWatch {
  public:
    explicit LoginRefusalWatch(GDBusConnection* bus) : bus_(bus) {
        if (bus_ == nullptr)
            return;
        subscription_ = g_dbus_connection_signal_subscribe(
            bus_, nullptr, "org.freedesktop.NetworkManager.VPN.Plugin", "Failure",
            "/org/freedesktop/NetworkManager/VPN/Plugin", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            &OnFailure, this, nullptr);
    }
    ~LoginRefusalWatch() {
        if (subscription_ != 0)
            g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    }
    LoginRefusalWatch(const LoginRefusalWatch&) = delete;
    LoginRefusalWatch& operator=(const LoginRefusalWatch&) = delete;

    bool refused() const { return refused_; }

  private:
    static void OnFailure(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar*, GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")))
            return;
        guint32 reason = 0;
        g_variant_get(parameters, "(u)", &reason);
        if (reason == NM_VPN_PLUGIN_FAILURE_LOGIN_FAILED)
            static_cast<LoginRefusalWatch*>(self)->refused_ = true;
    }

    GDBusConnection* bus_;
    guint subscription_ = 0;
    bool refused_ = false;
};

std::optional<std::uint32_t> DottedIpv4(const char* text) {
    in_addr address{};
    if (text == nullptr || ::inet_pton(AF_INET, text, &address) != 1 || address.s_addr == 0)
        return std::nullopt;
    return address.s_addr;
}

} // namespace

// Watches one open connection from a thread of its own, with its own
// conversation, so that the drop is seen while the program's thread is idle.
class NetworkManagerRemoteAccess::Watch {
  public:
    Watch(std::string busAddress, std::string activePath, std::function<void()> dropped)
        : thread_([busAddress = std::move(busAddress), activePath = std::move(activePath),
                   dropped = std::move(dropped)](std::stop_token stop) {
              Run(busAddress, activePath, dropped, stop);
          }) {}
    // Returns once the thread has ended: no drop is reported afterwards.
    ~Watch() {
        thread_.request_stop();
        thread_.join();
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

  private:
    static void Run(const std::string& busAddress, const std::string& activePath,
                    const std::function<void()>& dropped, std::stop_token stop) {
        NmClientSession session(busAddress);
        if (stop.stop_requested())
            return;
        std::stop_callback wake(stop, [&] { session.Wake(); });
        NMClient* client = session.client();
        // While NetworkManager is away nothing is known; once it answers
        // again, a tunnel it no longer has is gone.
        auto ended = [&] {
            if (client == nullptr || !nm_client_get_nm_running(client))
                return false;
            NMActiveConnection* active = FindActive(client, activePath);
            return active == nullptr || Ended(nm_active_connection_get_state(active));
        };
        while (!stop.stop_requested()) {
            if (session.RunUntil([&] { return stop.stop_requested() || ended(); },
                                 std::chrono::hours(1)) &&
                !stop.stop_requested()) {
                dropped();
                return;
            }
        }
    }

    std::jthread thread_;
};

NetworkManagerRemoteAccess::NetworkManagerRemoteAccess() : NetworkManagerRemoteAccess(Options{}) {}

NetworkManagerRemoteAccess::NetworkManagerRemoteAccess(Options options)
    : options_(std::move(options)),
      activationBus_(std::make_unique<NmActivationBus>(options_.busAddress)) {
    if (options_.userName.empty())
        options_.userName = CurrentUserName();
}

NetworkManagerRemoteAccess::~NetworkManagerRemoteAccess() {
    // Nothing waits for windows any more: the program is ending.
    options_.whileWaiting = nullptr;
    while (!open_.empty()) {
        const ConnectionHandle handle = open_.begin()->first;
        if (!HangUp(handle))
            open_.erase(handle);
    }
    entries_.clear();
}

std::string NetworkManagerRemoteAccess::Permission() const {
    return "user:" + options_.userName;
}

void NetworkManagerRemoteAccess::UseWaitHook(NmClientSession& session) const {
    if (options_.whileWaiting)
        session.SetWhileWaiting(options_.whileWaiting, std::chrono::milliseconds(20));
}

bool NetworkManagerRemoteAccess::ProfileInUse(const std::string& profilePath) const {
    for (const auto& [handle, connection] : open_) {
        if (connection.profilePath == profilePath)
            return true;
    }
    return false;
}

bool NetworkManagerRemoteAccess::Held(const std::string& profilePath) const {
    return ProfileInUse(profilePath);
}

int NetworkManagerRemoteAccess::RemoveProfilesOfUser(const std::string& id, bool keepHeld) {
    NmClientSession session(options_.busAddress);
    if (keepHeld)
        UseWaitHook(session);
    if (!session.running())
        return 0;
    const std::string permission = Permission();
    // The lists change while requests are answered: take the paths first.
    std::vector<std::string> paths;
    const GPtrArray* profiles = nm_client_get_connections(session.client());
    for (guint i = 0; i < profiles->len; ++i) {
        auto* profile = NM_CONNECTION(g_ptr_array_index(profiles, i));
        const char* profileId = nm_connection_get_id(profile);
        if (profileId == nullptr || id != profileId || !PermitsOnly(profile, permission))
            continue;
        const std::string path = nm_connection_get_path(profile);
        if (!keepHeld || !Held(path))
            paths.push_back(path);
    }
    int removed = 0;
    for (const std::string& path : paths) {
        for (NMActiveConnection* active : ActiveOf(session.client(), path)) {
            Deactivate(session, active, options_.callTimeout);
            g_object_unref(active);
        }
        removed += DeleteProfile(session, path, options_.callTimeout) ? 1 : 0;
    }
    return removed;
}

int NetworkManagerRemoteAccess::RemoveLeftovers(std::u16string_view name) {
    return RemoveProfilesOfUser(ToUtf8(name), /*keepHeld=*/true);
}

void NetworkManagerRemoteAccess::EndAll(std::u16string_view name) {
    cancelled_ = true;
    RemoveProfilesOfUser(ToUtf8(name), /*keepHeld=*/false);
}

void NetworkManagerRemoteAccess::SetAttemptObserver(
    std::function<void(std::u16string_view)> observer) {
    attemptObserver_ = std::move(observer);
}

void NetworkManagerRemoteAccess::CancelDial() {
    cancelled_ = true;
}

bool NetworkManagerRemoteAccess::WriteEntry(std::u16string_view name, const VpnEntry& entry) {
    const std::string id = ToUtf8(name);
    entries_.erase(id);
    // Whatever a killed run left of the entry goes, tunnel and all, so that it
    // cannot stand in the way of this dial.
    RemoveLeftovers(name);

    NmClientSession session(options_.busAddress);
    UseWaitHook(session);
    if (!session.running())
        return false;
    // The profile goes to NetworkManager only with the dial; what it would
    // refuse as malformed is refused here already.
    gchar* uuid = nm_utils_uuid_generate();
    NMConnection* profile = BuildProfile(id, uuid, entry, ServicesInOrder(entry.strategy).front(),
                                         Permission(), nullptr);
    g_free(uuid);
    const bool valid = nm_connection_verify(profile, nullptr);
    g_object_unref(profile);
    if (!valid)
        return false;
    entries_[id] = WrittenEntry{entry};
    return true;
}

DialOutcome NetworkManagerRemoteAccess::Dial(std::u16string_view name, std::u16string_view userName,
                                             std::u16string_view password) {
    cancelled_ = false;
    const DialOutcome failed{DialError::Failed, kNoConnection};
    const std::string id = ToUtf8(name);
    auto written = entries_.find(id);
    if (written == entries_.end())
        return failed;
    NmClientSession session(options_.busAddress);
    UseWaitHook(session);
    if (!session.running())
        return failed;
    const WrittenEntry entry = written->second;

    // A tunnel of this entry and this user that we did not open, and that
    // could not be removed before, is a dial that was never closed properly.
    const std::string permission = Permission();
    const GPtrArray* active = nm_client_get_active_connections(session.client());
    for (guint i = 0; i < active->len; ++i) {
        auto* connection = NM_ACTIVE_CONNECTION(g_ptr_array_index(active, i));
        const char* activeId = nm_active_connection_get_id(connection);
        NMRemoteConnection* used = nm_active_connection_get_connection(connection);
        if (activeId == nullptr || id != activeId || used == nullptr ||
            !PermitsOnly(NM_CONNECTION(used), permission))
            continue;
        const NMActiveConnectionState state = nm_active_connection_get_state(connection);
        if (state == NM_ACTIVE_CONNECTION_STATE_ACTIVATING ||
            state == NM_ACTIVE_CONNECTION_STATE_ACTIVATED)
            return {DialError::AlreadyInProgress, kNoConnection};
    }

    const Credentials credentials{ToUtf8(userName)};
    std::string secret = ToUtf8(password);
    struct Forget {
        std::string& secret;
        ~Forget() { std::fill(secret.begin(), secret.end(), '\0'); }
    } forget{secret};
    VpnSecretAgent& agent = SecretAgent();
    // However the dial ends, an agent with no tunnel to serve goes.
    struct ReleaseAgent {
        NetworkManagerRemoteAccess& access;
        ~ReleaseAgent() { access.ReleaseSecretAgentWhenIdle(); }
    } releaseAgent{*this};
    NMClient* client = session.client();
    // A server that refused the login was reached: that is what the user hears,
    // whatever the other protocol ran into.
    bool loginRefused = false;
    for (const char* service : ServicesInOrder(entry.entry.strategy)) {
        if (cancelled_)
            return {DialError::Cancelled, kNoConnection};
        if (attemptObserver_)
            attemptObserver_(std::string_view(service) == kPptpService ? u"PPTP" : u"L2TP");
        // A new identity for every attempt: the profile of a failed one may
        // still be on its way out.
        gchar* newUuid = nm_utils_uuid_generate();
        const std::string uuid = newUuid;
        g_free(newUuid);
        NMConnection* settings =
            BuildProfile(id, uuid, entry.entry, service, permission, &credentials);
        agent.Offer(uuid, secret);
        // From before the request: a plug-in may give up at once.
        const LoginRefusalWatch refusal(session.bus());
        const NmActivationBus::Activation started =
            activationBus_->AddAndActivate(session, settings, options_.callTimeout);
        g_object_unref(settings);
        if (started.activePath.empty()) {
            agent.Withdraw(uuid);
            if (started.errorName == "org.freedesktop.NetworkManager.ConnectionAlreadyActive")
                return {DialError::AlreadyInProgress, kNoConnection};
            continue;
        }

        // The answer came on the other connection; once this one has made a
        // round trip, what NetworkManager said of the new tunnel is queued
        // here, and a tunnel not seen then has ended already.
        session.RoundTrip(options_.callTimeout);
        const std::string& activePath = started.activePath;
        session.RunUntil([&] { return FindActive(client, activePath) != nullptr; },
                         std::chrono::milliseconds(500));
        session.RunUntil(
            [&] {
                NMActiveConnection* active = FindActive(client, activePath);
                return cancelled_ || active == nullptr ||
                       !Unfinished(nm_active_connection_get_state(active));
            },
            options_.activationTimeout);
        NMActiveConnection* active = FindActive(client, activePath);
        const bool up =
            !cancelled_ && active != nullptr &&
            nm_active_connection_get_state(active) == NM_ACTIVE_CONNECTION_STATE_ACTIVATED;
        if (up) {
            const ConnectionHandle handle = nextHandle_++;
            open_[handle] = {activePath, started.profilePath, uuid, nullptr};
            return {DialError::None, handle};
        }
        agent.Withdraw(uuid);
        // Not up in time, cancelled, or gone down: leave nothing half-open behind.
        if (active != nullptr)
            Deactivate(session, active, options_.callTimeout);
        DeleteProfile(session, started.profilePath, options_.callTimeout);
        loginRefused = loginRefused || refusal.refused();
    }
    if (cancelled_)
        return {DialError::Cancelled, kNoConnection};
    return loginRefused ? DialOutcome{DialError::LoginRefused, kNoConnection} : failed;
}

VpnSecretAgent& NetworkManagerRemoteAccess::SecretAgent() {
    if (!secretAgent_)
        secretAgent_ = std::make_unique<VpnSecretAgent>(options_.busAddress, options_.callTimeout);
    return *secretAgent_;
}

void NetworkManagerRemoteAccess::ReleaseSecretAgentWhenIdle() {
    if (open_.empty())
        secretAgent_.reset();
}

void NetworkManagerRemoteAccess::DeleteEntry(std::u16string_view name) {
    // An open connection keeps its profile until it is hung up.
    entries_.erase(ToUtf8(name));
}

bool NetworkManagerRemoteAccess::HangUp(ConnectionHandle handle) {
    auto open = open_.find(handle);
    if (open == open_.end())
        return true;
    // First the watch: ending the tunnel ourselves is no drop.
    open->second.watch.reset();
    const OpenConnection connection = open->second;
    NmClientSession session(options_.busAddress);
    UseWaitHook(session);
    if (!session.running())
        return false;
    if (NMActiveConnection* active = FindActive(session.client(), connection.activePath)) {
        if (!Deactivate(session, active, options_.callTimeout))
            return false;
    }
    open_.erase(handle);
    if (secretAgent_)
        secretAgent_->Withdraw(connection.uuid);
    ReleaseSecretAgentWhenIdle();
    // Volatile, it goes with the tunnel; a daemon that kept it loses it here.
    if (!ProfileInUse(connection.profilePath))
        DeleteProfile(session, connection.profilePath, options_.callTimeout);
    return true;
}

void NetworkManagerRemoteAccess::WatchConnection(ConnectionHandle handle,
                                                 std::function<void()> dropped) {
    auto open = open_.find(handle);
    if (open == open_.end())
        return;
    open->second.watch.reset();
    open->second.watch =
        std::make_shared<Watch>(options_.busAddress, open->second.activePath, std::move(dropped));
}

std::optional<TunnelEnds> NetworkManagerRemoteAccess::TunnelAddresses(ConnectionHandle handle) {
    auto open = open_.find(handle);
    if (open == open_.end())
        return std::nullopt;
    NmClientSession session(options_.busAddress);
    if (!session.running())
        return std::nullopt;
    NMActiveConnection* active = FindActive(session.client(), open->second.activePath);
    NMIPConfig* config = active != nullptr ? nm_active_connection_get_ip4_config(active) : nullptr;
    const GPtrArray* addresses = config != nullptr ? nm_ip_config_get_addresses(config) : nullptr;
    if (addresses == nullptr || addresses->len == 0)
        return std::nullopt;
    // A VPN plug-in reports its far end as the peer of the tunnel's address
    // (PPP's remote address); the gateway stands in where it reports none.
    auto* address = static_cast<NMIPAddress*>(g_ptr_array_index(addresses, 0));
    const std::optional<std::uint32_t> local = DottedIpv4(nm_ip_address_get_address(address));
    GVariant* peerAttribute = nm_ip_address_get_attribute(address, "peer");
    std::optional<std::uint32_t> peer;
    if (peerAttribute != nullptr && g_variant_is_of_type(peerAttribute, G_VARIANT_TYPE_STRING))
        peer = DottedIpv4(g_variant_get_string(peerAttribute, nullptr));
    if (!peer)
        peer = DottedIpv4(nm_ip_config_get_gateway(config));
    if (!local || !peer)
        return std::nullopt;
    return TunnelEnds{*local, *peer};
}

} // namespace platform
