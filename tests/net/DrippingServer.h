#pragma once

#include "LoopbackListener.h"

#include <atomic>
#include <chrono>
#include <string>

namespace nettest {

// A loopback HTTP server that answers slowly enough to hold a client for ever
// while never going silent: after the request it sends one byte every
// `interval`, either inside the headers (a header line that never ends) or
// after complete headers that promise a long body. It stops dripping when the
// client goes, the server is destroyed or `kLongest` has passed.
class DrippingServer {
  public:
    enum class Where { Body, Headers };
    // A connection drips at most this long, then closes.
    static constexpr std::chrono::seconds kLongest{20};

    explicit DrippingServer(std::chrono::milliseconds interval, Where where = Where::Body);
    ~DrippingServer();
    DrippingServer(const DrippingServer&) = delete;
    DrippingServer& operator=(const DrippingServer&) = delete;

    std::string origin() const { return listener_.origin(); }

  private:
    void Drip(int connection);

    std::chrono::milliseconds interval_;
    Where where_;
    std::atomic<bool> stop_{false};
    LoopbackListener listener_; // last: stops before the members it uses go
};

} // namespace nettest
