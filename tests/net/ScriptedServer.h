#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// A loopback HTTP server that answers every request with the same bytes, sent
// as given and followed by closing the connection. It records each raw request.
// For replies the reference service never sends: cut-off bodies, huge headers,
// malformed account replies.
class ScriptedServer {
  public:
    explicit ScriptedServer(std::string response);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const;

  private:
    void Serve();
    void Answer(int connection);

    std::string response_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// "HTTP/1.1 <status>" with a Content-Length that matches `body` (or
// `declaredLength` when given, to cut a body short) and `extraHeaders` (each
// ending in "\r\n").
std::string HttpResponse(const std::string& status, const std::string& body,
                         const std::string& extraHeaders = {}, long declaredLength = -1);

// A loopback port on which nothing listens: bound, then closed at once.
int ClosedPort();

} // namespace nettest
