#pragma once

#include <atomic>
#include <string>
#include <thread>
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

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

  private:
    void Serve();

    std::string prefix_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::vector<int> held_;
    std::thread thread_;
};

} // namespace nettest
