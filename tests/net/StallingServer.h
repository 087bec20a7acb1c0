#pragma once

#include "LoopbackListener.h"

#include <atomic>
#include <string>
#include <vector>

namespace nettest {

// A loopback HTTP server that reads each request, sends `prefix` (possibly
// nothing) and then holds the connection open without another byte until it
// is destroyed: a service that accepts and never answers, or one that stops
// in the middle of a reply without closing.
class StallingServer {
  public:
    explicit StallingServer(std::string prefix = {});
    ~StallingServer();
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;

    std::string origin() const { return listener_.origin(); }
    int connections() const { return connections_; }

  private:
    void Hold(int connection);

    std::string prefix_;
    std::atomic<int> connections_{0};
    std::vector<int> held_;
    LoopbackListener listener_; // last: stops before the members it uses go
};

} // namespace nettest
