#include "StallingServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <gtest/gtest.h>

namespace nettest {
namespace {

bool Readable(int fd, int milliseconds) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) > 0;
}

// Reads the request head (a GET or the account check's short form: the head
// is enough to know the client is waiting), giving up after two seconds.
void ReadRequestHead(int connection) {
    std::string request;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (request.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        if (!Readable(connection, 50))
            continue;
        char chunk[4096];
        ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
        if (got <= 0)
            return;
        request.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace

StallingServer::StallingServer(std::string prefix) : prefix_(std::move(prefix)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(listener_, 8) != 0) {
        ADD_FAILURE() << "cannot listen on loopback";
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

StallingServer::~StallingServer() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    for (int connection : held_)
        ::close(connection);
    if (listener_ >= 0)
        ::close(listener_);
}

void StallingServer::Serve() {
    while (!stop_) {
        if (!Readable(listener_, 50))
            continue;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ++connections_;
        ReadRequestHead(connection);
        if (!prefix_.empty())
            ::send(connection, prefix_.data(), prefix_.size(), MSG_NOSIGNAL);
        held_.push_back(connection);
    }
}

} // namespace nettest
