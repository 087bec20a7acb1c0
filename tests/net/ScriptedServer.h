#pragma once

#include "LoopbackListener.h"

#include <mutex>
#include <string>
#include <vector>

namespace nettest {

// A loopback HTTP server that answers every request with the same bytes, sent
// as given and followed by closing the connection. It records each raw request.
// For replies the reference service never sends: cut-off bodies, huge headers,
// malformed account replies.
class ScriptedServer {
  public:
    explicit ScriptedServer(std::string response);

    int port() const { return listener_.port(); }
    std::string origin() const { return listener_.origin(); }
    std::vector<std::string> requests() const;

  private:
    void Answer(int connection);

    std::string response_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    LoopbackListener listener_; // last: stops before the members it uses go
};

// "HTTP/1.1 <status>" with a Content-Length that matches `body` (or
// `declaredLength` when given, to cut a body short) and `extraHeaders` (each
// ending in "\r\n").
std::string HttpResponse(const std::string& status, const std::string& body,
                         const std::string& extraHeaders = {}, long declaredLength = -1);

} // namespace nettest
