#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

namespace nettest {
namespace {

int BindLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Waits at most `milliseconds` for `fd` to become readable.
bool Readable(int fd, int milliseconds) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) > 0;
}

} // namespace

ScriptedServer::ScriptedServer(std::string response) : response_(std::move(response)) {
    listener_ = BindLoopback(port_);
    if (listener_ < 0 || ::listen(listener_, 8) != 0) {
        ADD_FAILURE() << "cannot listen on loopback";
        return;
    }
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedServer::Serve() {
    while (!stop_) {
        if (!Readable(listener_, 50))
            continue;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        Answer(connection);
        ::close(connection);
    }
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

int ClosedPort() {
    int port = 0;
    int fd = BindLoopback(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace nettest
