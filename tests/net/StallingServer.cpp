#include "StallingServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace nettest {

StallingServer::StallingServer(std::string prefix)
    : prefix_(std::move(prefix)), listener_([this](int connection) { Hold(connection); }) {}

StallingServer::~StallingServer() {
    listener_.Stop();
    for (int connection : held_)
        ::close(connection);
}

void StallingServer::Hold(int connection) {
    ++connections_;
    // The head is enough to know the client is waiting for a reply.
    ReadRequest(connection, false, std::chrono::seconds(2));
    if (!prefix_.empty())
        ::send(connection, prefix_.data(), prefix_.size(), MSG_NOSIGNAL);
    held_.push_back(connection);
}

} // namespace nettest
