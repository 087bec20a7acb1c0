/*
 * Owns one private bus connection, opened on first use and reopened once closed, over which
 * profiles are added and activated in a single NetworkManager request. AddAndActivate gets that
 * connection, serialises the profile, asks for it to be volatile and bound to this connection,
 * waits through the session, and returns either both object paths or a D-Bus error name. Closing
 * the connection in the destructor lets NetworkManager end the tunnels bound to it.
 */
#include "platform/NmActivationBus.h"

#include <utility>

namespace platform {

NmActivationBus::NmActivationBus(std::string busAddress) : busAddress_(std::move(busAddress)) {}

NmActivationBus::~NmActivationBus() {
    if (bus_ != nullptr) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
}

// Guarded by lock_, so concurrent callers share a single connection.
GDBusConnection* NmActivationBus::Connection() {
    std::lock_guard<std::mutex> guard(lock_);
    // A bus that went away (the message bus restarted) is opened anew.
    if (bus_ != nullptr && g_dbus_connection_is_closed(bus_)) {
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    if (bus_ != nullptr)
        return bus_;
    bus_ = OpenPrivateBus(busAddress_);
    if (bus_ != nullptr)
        // The program decides when it ends, not the bus.
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
    return bus_;
}

// Empty while no connection has been opened yet.
std::string NmActivationBus::UniqueName() const {
    std::lock_guard<std::mutex> guard(lock_);
    const char* name = bus_ != nullptr ? g_dbus_connection_get_unique_name(bus_) : nullptr;
    return name != nullptr ? name : "";
}

// The error names keep failures distinct: Disconnected when no bus could be opened, NoReply when
// Await gives no result, otherwise NetworkManager's own error.
NmActivationBus::Activation NmActivationBus::AddAndActivate(NmClientSession& session,
                                                            NMConnection* profile,
                                                            std::chrono::milliseconds timeout) {
    Activation activation;
    GDBusConnection* bus = Connection();
    if (bus == nullptr) {
        activation.errorName = "org.freedesktop.DBus.Error.Disconnected";
        return activation;
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "persist", g_variant_new_string("volatile"));
    g_variant_builder_add(&options, "{sv}", "bind-activation", g_variant_new_string("dbus-client"));
    // The two "/" paths leave the device and specific object unchosen.
    GVariant* arguments = g_variant_new("(@a{sa{sv}}oo@a{sv})",
                                        nm_connection_to_dbus(profile, NM_CONNECTION_SERIALIZE_ALL),
                                        "/", "/", g_variant_builder_end(&options));
    // Taking our own reference keeps the arguments valid until the unref after Await, whatever the
    // call does with the floating one.
    g_variant_ref_sink(arguments);
    GAsyncResult* result = session.Await(
        [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            g_dbus_connection_call(bus, NM_DBUS_SERVICE, NM_DBUS_PATH, NM_DBUS_INTERFACE,
                                   "AddAndActivateConnection2", arguments,
                                   G_VARIANT_TYPE("(ooa{sv})"), G_DBUS_CALL_FLAGS_NONE,
                                   static_cast<gint>(timeout.count()), cancel, done, data);
        },
        timeout);
    g_variant_unref(arguments);
    if (result == nullptr) {
        activation.errorName = "org.freedesktop.DBus.Error.NoReply";
        return activation;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(bus, result, &error);
    g_object_unref(result);
    if (reply == nullptr) {
        activation.errorName = RemoteErrorName(error);
        g_clear_error(&error);
        return activation;
    }
    const gchar* profilePath = nullptr;
    const gchar* activePath = nullptr;
    // The &o strings point into reply, so they are copied into activation before reply is
    // released.
    g_variant_get(reply, "(&o&o@a{sv})", &profilePath, &activePath, nullptr);
    activation.profilePath = profilePath;
    activation.activePath = activePath;
    g_variant_unref(reply);
    return activation;
}

} // namespace platform
