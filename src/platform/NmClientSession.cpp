/*
 * Runs libnm on a private main context that stays pushed as this thread's default for the
 * session's life, so libnm's callbacks and this bus's signals are dispatched only while RunUntil
 * iterates it. The constructor opens a private bus and builds the NMClient on it. Await starts an
 * async call whose callback stores the result, then drives RunUntil until the result arrives or
 * time runs out. The destructor pops the context, so it has to run on the thread that built the
 * session.
 */
#include "platform/NmClientSession.h"

#include <utility>

namespace platform {
namespace {

// Extra time a cancelled call gets to report back, so its PendingCall can still be freed by Await.
constexpr std::chrono::milliseconds kCancelGrace{2000};
constexpr std::chrono::milliseconds kTeardownGrace{2000};

// Outlives an abandoned call: the callback frees it when it comes at last.
struct PendingCall {
    GAsyncResult* result = nullptr;
    // Set when Await gives up; StoreResult then owns the struct and deletes it.
    bool abandoned = false;
};

// Takes its own reference to the result so Await can read it after this callback returns; an
// abandoned call is freed here instead.
void StoreResult(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    if (pending->abandoned) {
        delete pending;
        return;
    }
    pending->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean MarkTimedOut(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

gboolean MarkTick(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_CONTINUE;
}

void MarkGone(gpointer data, GObject*) {
    *static_cast<bool*>(data) = true;
}

} // namespace

NmClientSession::NmClientSession(const std::string& busAddress) {
    context_ = g_main_context_new();
    // Pushed before the client is made, so libnm attaches its work to this context.
    g_main_context_push_thread_default(context_);

    bus_ = OpenPrivateBus(busAddress);
    if (bus_ == nullptr)
        return;
    GError* error = nullptr;
    client_ = static_cast<NMClient*>(
        g_initable_new(NM_TYPE_CLIENT, nullptr, &error, NM_CLIENT_DBUS_CONNECTION, bus_, nullptr));
    // A failed init leaves client_ null, which running() reports as false.
    g_clear_error(&error);
}

NmClientSession::~NmClientSession() {
    if (client_ != nullptr) {
        // libnm frees the rest of its state from the context after the last
        // reference is gone; the busy watcher tells when it has.
        bool idle = false;
        GObject* watcher = nm_client_get_context_busy_watcher(client_);
        // Registered before the last unref so the watcher's finalization cannot be missed.
        g_object_weak_ref(watcher, MarkGone, &idle);
        g_object_unref(client_);
        // On timeout the weak ref is removed so MarkGone cannot later write to the stack flag
        // `idle` after it is gone.
        if (!RunUntil([&] { return idle; }, kTeardownGrace))
            g_object_weak_unref(watcher, MarkGone, &idle);
    }
    if (bus_ != nullptr) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    // Dispatches whatever is still queued, without blocking, before the context is released.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

bool NmClientSession::running() const {
    return client_ != nullptr && nm_client_get_nm_running(client_);
}

void NmClientSession::SetWhileWaiting(std::function<void()> whileWaiting,
                                      std::chrono::milliseconds interval) {
    whileWaiting_ = std::move(whileWaiting);
    interval_ = interval;
}

bool NmClientSession::RoundTrip(std::chrono::milliseconds timeout) const {
    if (bus_ == nullptr)
        return false;
    // A blocking ping: its reply comes after anything NetworkManager sent earlier on this
    // connection, which stays queued until the next RunUntil.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, NM_DBUS_SERVICE, NM_DBUS_PATH, "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()), nullptr, nullptr);
    if (reply == nullptr)
        return false;
    g_variant_unref(reply);
    return true;
}

void NmClientSession::Wake() const {
    g_main_context_wakeup(context_);
}

bool NmClientSession::RunUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
    if (done())
        return true;
    bool timedOut = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(timer, MarkTimedOut, &timedOut, nullptr);
    g_source_attach(timer, context_);
    bool tick = false;
    GSource* ticker = nullptr;
    if (whileWaiting_) {
        ticker = g_timeout_source_new(static_cast<guint>(interval_.count()));
        g_source_set_callback(ticker, MarkTick, &tick, nullptr);
        g_source_attach(ticker, context_);
    }
    bool finished = false;
    // done() is checked before each blocking iteration; the timer wakes the iteration at the
    // latest once `timeout` has passed.
    while (!(finished = done()) && !timedOut) {
        g_main_context_iteration(context_, TRUE);
        if (tick) {
            // Outside any of our callbacks: what it runs may call libnm again.
            tick = false;
            whileWaiting_();
        }
    }
    if (ticker != nullptr) {
        g_source_destroy(ticker);
        g_source_unref(ticker);
    }
    // Both sources are destroyed before return, because their callbacks write to these stack
    // flags.
    g_source_destroy(timer);
    g_source_unref(timer);
    return finished;
}

GAsyncResult* NmClientSession::Await(const StartCall& start, std::chrono::milliseconds timeout) {
    auto* pending = new PendingCall;
    GCancellable* cancellable = g_cancellable_new();
    start(cancellable, StoreResult, pending);
    const bool answered = RunUntil([&] { return pending->result != nullptr; }, timeout);
    if (!answered) {
        g_cancellable_cancel(cancellable);
        // A cancelled call still completes, normally with a cancellation error; this waits for
        // that.
        RunUntil([&] { return pending->result != nullptr; }, kCancelGrace);
    }
    g_object_unref(cancellable);
    if (pending->result == nullptr) {
        // Still no callback: the struct is left for StoreResult to free.
        pending->abandoned = true;
        return nullptr;
    }
    GAsyncResult* result = pending->result;
    delete pending;
    // A result that came only after the cancel is dropped, so the caller sees a timeout.
    if (!answered) {
        g_object_unref(result);
        return nullptr;
    }
    return result;
}

GDBusConnection* OpenPrivateBus(const std::string& busAddress) {
    GError* error = nullptr;
    // An empty address means the system bus's address is looked up; either way the string is freed
    // with g_free.
    gchar* address = busAddress.empty()
                         ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error)
                         : g_strdup(busAddress.c_str());
    g_clear_error(&error);
    if (address == nullptr)
        return nullptr;
    // MESSAGE_BUS_CONNECTION registers with the bus so this separate connection gets its own
    // unique name.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    g_clear_error(&error);
    return bus;
}

std::string RemoteErrorName(const GError* error) {
    if (error == nullptr)
        return {};
    gchar* name = g_dbus_error_get_remote_error(error);
    std::string out = name != nullptr ? name : "";
    g_free(name);
    return out;
}

} // namespace platform
