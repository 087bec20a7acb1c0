/*
 * Serves one fixed reply per connection. For each connection the listener hands over, it reads the
 * request once and records it under the mutex. It then sends the whole response, shuts the write
 * side and closes. HttpResponse builds such replies.
 */
#include "ScriptedServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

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
    const std::string request = ReadRequest(connection, true, std::chrono::seconds(5));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    std::size_t sent = 0;
    // send may take only part of the buffer, so it loops until all is sent. It stops on an error
    // or a zero return, so a client that hung up cannot make it spin.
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
    // Negative means "use the body's size". CutReply's 11-byte body declares 5011, so the client
    // waits for 5000 bytes that never come.
    long length = declaredLength >= 0 ? declaredLength : static_cast<long>(body.size());
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

} // namespace nettest
