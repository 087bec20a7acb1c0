#include "ScriptedServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace nettest {

ScriptedServer::ScriptedServer(std::string response)
    : response_(std::move(response)), listener_([this](int connection) {
          Answer(connection);
          ::close(connection);
      }) {}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedServer::Answer(int connection) {
    // Read the head and, when it announces one, the body; give up after 5 s.
    std::string request;
    std::size_t wanted = std::string::npos;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (request.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        if (!Readable(connection, 100))
            continue;
        char chunk[4096];
        ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        request.append(chunk, static_cast<std::size_t>(got));
        std::size_t headEnd = request.find("\r\n\r\n");
        if (headEnd != std::string::npos && wanted == std::string::npos) {
            std::size_t lengthAt = request.find("Content-Length: ");
            long body = lengthAt < headEnd ? std::atol(request.c_str() + lengthAt + 16) : 0;
            wanted = headEnd + 4 + static_cast<std::size_t>(body);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    std::size_t sent = 0;
    while (sent < response_.size()) {
        ssize_t put =
            ::send(connection, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
        if (put <= 0)
            break;
        sent += static_cast<std::size_t>(put);
    }
    ::shutdown(connection, SHUT_WR);
}

std::string HttpResponse(const std::string& status, const std::string& body,
                         const std::string& extraHeaders, long declaredLength) {
    long length = declaredLength >= 0 ? declaredLength : static_cast<long>(body.size());
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

} // namespace nettest
