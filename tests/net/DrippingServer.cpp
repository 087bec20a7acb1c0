/*
 * Serves each loopback connection on the listener's thread. Drip reads the request and sends a
 * head that either promises a 100000000-byte body or opens an X-Drip header line. It then sends
 * one 'a' per interval until a send fails, stop_ is set or kLongest passes, and the connection is
 * closed after Drip returns.
 */
#include "DrippingServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace nettest {

DrippingServer::DrippingServer(std::chrono::milliseconds interval, Where where)
    : interval_(interval), where_(where), listener_([this](int connection) {
          Drip(connection);
          ::close(connection);
      }) {}

DrippingServer::~DrippingServer() {
    // Set before Stop joins, so a Drip in progress leaves its loop within one interval.
    stop_ = true;
    listener_.Stop();
}

void DrippingServer::Drip(int connection) {
    ReadRequest(connection, true, std::chrono::seconds(2));
    const std::string head = where_ == Where::Body
                                 ? "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n"
                                 : "HTTP/1.1 200 OK\r\nX-Drip: ";
    if (::send(connection, head.data(), head.size(), MSG_NOSIGNAL) <= 0)
        return;
    // Bounded, so that a client without a limit fails its test rather than
    // hanging it.
    const auto end = std::chrono::steady_clock::now() + kLongest;
    while (!stop_ && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(interval_);
        if (::send(connection, "a", 1, MSG_NOSIGNAL) <= 0)
            return; // the client went
    }
}

} // namespace nettest
