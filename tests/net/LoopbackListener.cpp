#include "LoopbackListener.h"

#include "support/LoopbackPort.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace nettest {

LoopbackListener::LoopbackListener(std::function<void(int connection)> handle)
    : handle_(std::move(handle)) {
    listener_ = testsupport::BindLoopbackPort(port_);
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

} // namespace nettest
