#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace nettest {

// A TCP listener on a free loopback port that hands each accepted connection
// to `handle`, one at a time on its own thread, until stopped. The handler
// owns the connection it is given.
class LoopbackListener {
  public:
    explicit LoopbackListener(std::function<void(int connection)> handle);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Ends the accept loop and waits for a handler that is running; after it
    // returns no handler runs again. The destructor stops too.
    void Stop();

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    void Serve();

    std::function<void(int)> handle_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Waits at most `milliseconds` for `fd` to become readable.
bool Readable(int fd, int milliseconds);

// Reads an HTTP request from `connection`: its head and, when `withBody` and
// the head announces a length, its body. Gives up at `limit` or when the peer
// closes, returning what came.
std::string ReadRequest(int connection, bool withBody, std::chrono::milliseconds limit);

} // namespace nettest
