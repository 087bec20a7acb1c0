#pragma once

#include <gio/gio.h>
// libnm's error header lacks the C linkage block that its other headers have.
extern "C" {
#include <nm-errors.h>
}
#include <NetworkManager.h>

#include <chrono>
#include <functional>
#include <string>

// One conversation with NetworkManager through libnm, on the calling thread.
// It brings its own main context and its own bus connection, so it neither
// needs nor disturbs the program's event loop, and a bus that goes away ends
// only this conversation. Every wait is bounded.
namespace platform {

class NmClientSession {
  public:
    // `busAddress` empty: the system bus.
    explicit NmClientSession(const std::string& busAddress);
    ~NmClientSession();
    NmClientSession(const NmClientSession&) = delete;
    NmClientSession& operator=(const NmClientSession&) = delete;

    // NetworkManager answers on the bus.
    bool running() const;
    NMClient* client() const { return client_; }
    // This conversation's own bus connection; its signal subscriptions are
    // delivered in this conversation's waits.
    GDBusConnection* bus() const { return bus_; }

    // Called every `interval` while a wait below goes on, from the waiting
    // loop itself: the user-interface thread keeps handling its events.
    void SetWhileWaiting(std::function<void()> whileWaiting, std::chrono::milliseconds interval);

    // Iterates the context until `done()` holds or `timeout` has passed.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // A round trip to NetworkManager on this conversation's own connection:
    // what NetworkManager announced before (also in answer to a call made on
    // another connection) is queued here once it returns. False when it did
    // not answer within `timeout`.
    bool RoundTrip(std::chrono::milliseconds timeout) const;

    // Makes a wait on another thread look at its `done()` again now.
    void Wake() const;

    // Starts an asynchronous libnm call with the callback and data given to
    // `start` and waits for its result at most `timeout`. Returns the result
    // (owned by the caller, g_object_unref) or null when the wait ran out; the
    // call is then cancelled.
    using StartCall = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;
    GAsyncResult* Await(const StartCall& start, std::chrono::milliseconds timeout);

  private:
    GMainContext* context_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    NMClient* client_ = nullptr;
    std::function<void()> whileWaiting_;
    std::chrono::milliseconds interval_{20};
};

// A connection of its own to the bus at `busAddress` (empty: the system bus),
// not the process's shared one; null when the bus cannot be reached.
GDBusConnection* OpenPrivateBus(const std::string& busAddress);

// The D-Bus error name behind a libnm error ("org.freedesktop.NetworkManager.…"),
// or empty.
std::string RemoteErrorName(const GError* error);

} // namespace platform
