/*
 * Runs one accept loop on a background thread: the constructor binds a free loopback port and
 * listens, and Serve polls the listening socket in 50 ms steps so it sees stop_. Each accepted
 * connection is handed to handle_ and finished before the next accept. ReadRequest gathers a
 * request in chunks until its head, and any announced body, have arrived or its deadline passes.
 */
#include "LoopbackListener.h"

#include "support/LoopbackPort.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace nettest {

LoopbackListener::LoopbackListener(std::function<void(int connection)> handle)
    : handle_(std::move(handle)) {
    listener_ = testsupport::BindLoopbackPort(port_);
    // On failure no thread starts, so Stop and the destructor find nothing to join.
    if (listener_ < 0 || ::listen(listener_, 8) != 0) {
        ADD_FAILURE() << "cannot listen on loopback";
        return;
    }
    thread_ = std::thread([this] { Serve(); });
}

LoopbackListener::~LoopbackListener() {
    Stop();
    if (listener_ >= 0)
        ::close(listener_);
}

void LoopbackListener::Stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void LoopbackListener::Serve() {
    while (!stop_) {
        if (!Readable(listener_, 50))
            continue;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            handle_(connection);
    }
}

bool Readable(int fd, int milliseconds) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) > 0;
}

std::string ReadRequest(int connection, bool withBody, std::chrono::milliseconds limit) {
    std::string request;
    std::size_t wanted = std::string::npos;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (request.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        if (!Readable(connection, 50))
            continue;
        char chunk[4096];
        ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        request.append(chunk, static_cast<std::size_t>(got));
        const std::size_t headEnd = request.find("\r\n\r\n");
        // wanted is fixed once, when the blank line first appears: a head ending at 60 with
        // Content-Length: 10 gives 60+4+10 = 74 bytes. Without withBody, or with no length in the
        // head, it is the head alone.
        if (headEnd != std::string::npos && wanted == std::string::npos) {
            const std::size_t lengthAt = request.find("Content-Length: ");
            const long body =
                withBody && lengthAt < headEnd ? std::atol(request.c_str() + lengthAt + 16) : 0;
            wanted = headEnd + 4 + static_cast<std::size_t>(body);
        }
    }
    return request;
}

} // namespace nettest
