/*
 * Implements a NetworkManager secret agent as a GObject subclass of libnm's NMSecretAgentOld. It
 * runs on a dedicated thread with its own GMainContext and its own bus connection. The constructor
 * starts the thread and waits on `changed_` until the agent registers, initialisation fails, or
 * the timeout passes. NetworkManager's requests go through AnswerSecrets to PasswordFor, which
 * reads the password map under `lock_`, so Offer and Withdraw may be called from the program's
 * thread at any time. The destructor sets `stopping_`, wakes the context and cancels
 * initialisation; Run then tears down the agent and the bus, and the stored passwords are
 * overwritten with zeros.
 */
#include "platform/VpnSecretAgent.h"

#include "platform/NmClientSession.h"

#include <gio/gio.h>
extern "C" {
#include <nm-errors.h>
}
#include <NetworkManager.h>
#include <nm-secret-agent-old.h>

#include <cstring>

namespace platform {
namespace {

constexpr const char* kAgentIdentifier = "org.d7overe.Client";
constexpr std::chrono::milliseconds kTeardownGrace{2000};

// Instance layout of the registered type. The libnm parent comes first, so a pointer to the object
// can be reinterpreted as this struct. The owner pointer after it is set by Run after creation and
// cleared before the agent is destroyed.
struct AgentInstance {
    NMSecretAgentOld parent;
    VpnSecretAgent* owner;
};

void AnswerSecrets(NMSecretAgentOld* self, NMConnection* connection, const char*,
                   const char* settingName, const char**, NMSecretAgentGetSecretsFlags,
                   NMSecretAgentOldGetSecretsFunc callback, gpointer data) {
    const VpnSecretAgent* owner = reinterpret_cast<AgentInstance*>(self)->owner;
    const char* uuid = nm_connection_get_uuid(connection);
    const std::optional<std::string> password =
        owner == nullptr || uuid == nullptr || settingName == nullptr
            ? std::nullopt
            : owner->PasswordFor(uuid, settingName);
    if (!password) {
        // The error belongs to this function and is freed once the callback has returned.
        GError* error = g_error_new_literal(NM_SECRET_AGENT_ERROR, NM_SECRET_AGENT_ERROR_NO_SECRETS,
                                            "no secrets for this connection");
        callback(self, connection, nullptr, error, data);
        g_error_free(error);
        return;
    }
    // The reply has three dictionary levels. The innermost a{ss} holds the password; it is wrapped
    // as a variant under NM_SETTING_VPN_SECRETS in an a{sv}; that in turn is the value for
    // NM_SETTING_VPN_SETTING_NAME in the a{sa{sv}} connection dictionary. Each
    // g_variant_builder_end yields a floating variant that the enclosing add consumes.
    GVariantBuilder secrets;
    g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&secrets, "{ss}", "password", password->c_str());
    GVariantBuilder vpn;
    g_variant_builder_init(&vpn, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&vpn, "{sv}", NM_SETTING_VPN_SECRETS, g_variant_builder_end(&secrets));
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&all, "{s@a{sv}}", NM_SETTING_VPN_SETTING_NAME,
                          g_variant_builder_end(&vpn));
    callback(self, connection, g_variant_builder_end(&all), nullptr, data);
}

// There is nothing to cancel, because AnswerSecrets always replies before it returns.
void IgnoreCancel(NMSecretAgentOld*, const char*, const char*) {}

// The agent keeps nothing: there is nothing to save or delete.
void SaveNothing(NMSecretAgentOld* self, NMConnection* connection, const char*,
                 NMSecretAgentOldSaveSecretsFunc callback, gpointer data) {
    callback(self, connection, nullptr, data);
}

void DeleteNothing(NMSecretAgentOld* self, NMConnection* connection, const char*,
                   NMSecretAgentOldDeleteSecretsFunc callback, gpointer data) {
    callback(self, connection, nullptr, data);
}

// Class initialiser: installs the four virtual methods a subclass of NMSecretAgentOld provides.
void AgentClassInit(gpointer klass, gpointer) {
    auto* agentClass = static_cast<NMSecretAgentOldClass*>(klass);
    agentClass->get_secrets = AnswerSecrets;
    agentClass->cancel_get_secrets = IgnoreCancel;
    agentClass->save_secrets = SaveNothing;
    agentClass->delete_secrets = DeleteNothing;
}

// The type is registered once, through a function-local static that C++ initialises only once even
// with concurrent calls. The instance size is that of AgentInstance, which leaves room for the
// owner field.
GType AgentType() {
    static const GType type = g_type_register_static_simple(
        NM_TYPE_SECRET_AGENT_OLD, "D7overeVpnSecretAgent", sizeof(NMSecretAgentOldClass),
        AgentClassInit, sizeof(AgentInstance), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

// Weak-reference notifier: sets the bool when the watched object is finalised.
void MarkGone(gpointer data, GObject*) {
    *static_cast<bool*>(data) = true;
}

// Timeout callback: sets the flag and removes its own source, so it fires only once.
gboolean MarkTimedOut(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

struct InitOutcome {
    bool done = false;
    bool succeeded = false;
};

// Completes the asynchronous initialisation started in Run on the agent's context. The error is
// discarded; only `succeeded` and `done` matter, and Run's loop polls them.
void FinishInit(GObject* agent, GAsyncResult* result, gpointer data) {
    auto* init = static_cast<InitOutcome*>(data);
    GError* error = nullptr;
    init->succeeded = g_async_initable_init_finish(G_ASYNC_INITABLE(agent), result, &error);
    g_clear_error(&error);
    init->done = true;
}

// Wakes the context on every change of the registered property, so that Run's loop, blocked in
// g_main_context_iteration, reads the new state.
void NoteRegistration(GObject*, GParamSpec*, gpointer data) {
    g_main_context_wakeup(static_cast<GMainContext*>(data));
}

} // namespace

// thread_ is declared last, so every other member, cancel_ included, exists before Run starts. The
// wait ends on registration, on `started_` (set when initialisation fails or no bus opened), or
// after `timeout`; the result is read later through registered().
VpnSecretAgent::VpnSecretAgent(const std::string& busAddress, std::chrono::milliseconds timeout)
    : thread_([this, busAddress] { Run(busAddress); }) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, timeout, [this] { return registered_ || started_; });
}

// The order matters. stopping_ under the lock plus the wakeup end the loop. Cancelling unblocks a
// registration that would never finish. Joining before the unref keeps cancel_ alive for Run. The
// passwords are zeroed only once the thread can no longer read them.
VpnSecretAgent::~VpnSecretAgent() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        if (context_ != nullptr)
            g_main_context_wakeup(context_);
    }
    g_cancellable_cancel(cancel_);
    thread_.join();
    g_object_unref(cancel_);
    for (auto& [uuid, password] : passwords_)
        std::fill(password.begin(), password.end(), '\0');
}

bool VpnSecretAgent::registered() const {
    std::lock_guard<std::mutex> guard(lock_);
    return registered_;
}

// Replaces any earlier password offered for the same UUID.
void VpnSecretAgent::Offer(const std::string& uuid, const std::string& password) {
    std::lock_guard<std::mutex> guard(lock_);
    passwords_[uuid] = password;
}

void VpnSecretAgent::Withdraw(const std::string& uuid) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = passwords_.find(uuid);
    if (found == passwords_.end())
        return;
    // Overwritten before erasing, so the released string buffer no longer holds the password.
    std::fill(found->second.begin(), found->second.end(), '\0');
    passwords_.erase(found);
}

std::optional<std::string> VpnSecretAgent::PasswordFor(const std::string& uuid,
                                                       const std::string& setting) const {
    // Only the VPN setting gets an answer; this check reads no shared state, so it runs before the
    // lock. The password is returned as a copy made under the lock.
    if (setting != NM_SETTING_VPN_SETTING_NAME)
        return std::nullopt;
    std::lock_guard<std::mutex> guard(lock_);
    auto found = passwords_.find(uuid);
    if (found == passwords_.end())
        return std::nullopt;
    return found->second;
}

void VpnSecretAgent::Run(const std::string& busAddress) {
    // The context is the thread default while Run lives, so the sources and callbacks libnm and
    // GIO create on this thread attach here and not to the program's main context.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
        std::lock_guard<std::mutex> guard(lock_);
        context_ = context;
    }
    // Without a bus no agent is created, and init.done is set so that the first pass of the loop
    // sets started_ and ends the constructor's wait.
    GDBusConnection* bus = OpenPrivateBus(busAddress);
    NMSecretAgentOld* agent = nullptr;
    InitOutcome init;
    if (bus != nullptr) {
        // Closing this connection must not end the program.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        agent = static_cast<NMSecretAgentOld*>(
            g_object_new(AgentType(), NM_SECRET_AGENT_OLD_IDENTIFIER, kAgentIdentifier,
                         NM_SECRET_AGENT_OLD_AUTO_REGISTER, TRUE,
                         NM_SECRET_AGENT_OLD_DBUS_CONNECTION, bus, nullptr));
        // Set before initialisation starts, so any request answered after that finds its owner.
        reinterpret_cast<AgentInstance*>(agent)->owner = this;
        g_signal_connect(agent, "notify::" NM_SECRET_AGENT_OLD_REGISTERED,
                         G_CALLBACK(NoteRegistration), context);
        // Initialised on this thread's context, so that stopping never waits
        // for a registration that does not come.
        g_async_initable_init_async(G_ASYNC_INITABLE(agent), G_PRIORITY_DEFAULT, cancel_,
                                    FinishInit, &init);
    } else {
        init.done = true;
    }

    // Each pass publishes the state under the lock, for the waiting constructor and for
    // registered(), then blocks until an event or a wakeup. started_ is set only on failure;
    // success shows as registered_. stopping_ is checked after publishing, so the last state is
    // still recorded.
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (init.done && !init.succeeded && !started_) {
                started_ = true; // no registration to wait for
                changed_.notify_all();
            }
            const bool nowRegistered =
                agent != nullptr && nm_secret_agent_old_get_registered(agent);
            if (nowRegistered != registered_) {
                registered_ = nowRegistered;
                changed_.notify_all();
            }
            if (stopping_)
                break;
        }
        g_main_context_iteration(context, TRUE);
    }

    // Clearing owner makes any request still queued get no secrets, and destroy unregisters the
    // agent. The context-busy watcher stays alive while libnm still has work on this context, so
    // the loop runs until the watcher is finalised or kTeardownGrace (2 seconds) passes.
    if (agent != nullptr) {
        reinterpret_cast<AgentInstance*>(agent)->owner = nullptr;
        nm_secret_agent_old_destroy(agent);
        // libnm lets go of the agent from this context; wait until it has.
        bool idle = false;
        GObject* watcher = nm_secret_agent_old_get_context_busy_watcher(agent);
        g_object_weak_ref(watcher, MarkGone, &idle);
        g_object_unref(agent);
        bool timedOut = false;
        GSource* timer = g_timeout_source_new(static_cast<guint>(kTeardownGrace.count()));
        g_source_set_callback(timer, MarkTimedOut, &timedOut, nullptr);
        g_source_attach(timer, context);
        while (!idle && !timedOut)
            g_main_context_iteration(context, TRUE);
        // When the grace time ran out, the weak reference is removed because `idle` is a local
        // that is about to go away.
        if (!idle)
            g_object_weak_unref(watcher, MarkGone, &idle);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    // The bus is closed only after the agent has gone; exit-on-close was turned off when it was
    // opened.
    if (bus != nullptr) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    // Dispatches whatever is still ready, without blocking, before the context is released.
    while (g_main_context_iteration(context, FALSE)) {
    }
    {
        // context_ is cleared under the lock, so the destructor never wakes a context that is
        // about to be unreferenced.
        std::lock_guard<std::mutex> guard(lock_);
        context_ = nullptr;
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

} // namespace platform
