#include "StallingServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace nettest {
namespace {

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

StallingServer::StallingServer(std::string prefix)
    : prefix_(std::move(prefix)), listener_([this](int connection) { Hold(connection); }) {}

StallingServer::~StallingServer() {
    listener_.Stop();
    for (int connection : held_)
        ::close(connection);
}

void StallingServer::Hold(int connection) {
    ++connections_;
    ReadRequestHead(connection);
    if (!prefix_.empty())
        ::send(connection, prefix_.data(), prefix_.size(), MSG_NOSIGNAL);
    held_.push_back(connection);
}

} // namespace nettest
