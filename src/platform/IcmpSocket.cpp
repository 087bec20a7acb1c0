/*
 * Resolves IPv4 hosts and wraps one ICMP socket. Open picks a raw or datagram socket and sets send
 * and receive timeouts, nanosecond receive timestamps and a 1 MiB receive buffer. A caller then
 * uses Send, WaitReadable up to a deadline, and non-blocking Receive. Receive dates each datagram
 * back by the kernel's stamp and reports where its ICMP message begins. The destructor closes the
 * descriptor, and copying is deleted so that one object owns it.
 */
#include "platform/IcmpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {

std::optional<Ipv4Address> ResolveIpv4Host(const char* host) {
    if (host == nullptr)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM; // one entry per address
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) == 0 && found != nullptr) {
        // Only the first result is used; its address is already in network byte order.
        Ipv4Address address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(found);
        return address;
    }
    if (found != nullptr)
        ::freeaddrinfo(found);
    // A dotted address still counts when the name lookup itself failed (no
    // resolver reachable, for instance).
    in_addr_t dotted = ::inet_addr(host);
    if (dotted == INADDR_NONE)
        return std::nullopt;
    return dotted;
}

namespace {

// Binds `fd` to `address` and `port` (both as they stand in sockaddr_in).
bool BindTo(int fd, Ipv4Address address, std::uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = port;
    return ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

} // namespace

IcmpSocket::~IcmpSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool IcmpSocket::Open(std::uint16_t wireIdentifier, std::chrono::milliseconds sendTimeout,
                      std::optional<IcmpSocketKind> only, std::optional<Ipv4Address> source) {
    // A second Open closes the earlier socket first, so it can be called again with another kind
    // or identifier.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    const Ipv4Address sourceAddress = source.value_or(INADDR_ANY);
    // Raw is tried first unless only asks for Datagram. If the raw socket cannot be created, fd_
    // stays negative and the datagram socket is tried next, when allowed.
    if (!only || *only == IcmpSocketKind::Raw) {
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        kind_ = IcmpSocketKind::Raw;
        // A raw socket keeps the identifier as given, since the caller writes it into each
        // message.
        wireIdentifier_ = wireIdentifier;
        if (fd_ >= 0 && source && !BindTo(fd_, *source, 0)) {
            ::close(fd_);
            fd_ = -1;
            return false; // no such address here: a datagram socket fares no better
        }
    }
    if (fd_ < 0 && (!only || *only == IcmpSocketKind::Datagram)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        kind_ = IcmpSocketKind::Datagram;
        if (fd_ >= 0) {
            // The kernel writes the socket's "port" as the identifier, bytes as
            // stored in sin_port; ask for ours, and take what we get when another
            // socket already holds it.
            const bool bound = BindTo(fd_, sourceAddress, wireIdentifier) ||
                               BindTo(fd_, sourceAddress, 0);
            sockaddr_in local{};
            socklen_t length = sizeof local;
            // Without a source, failing both binds is tolerated, and getsockname reports whatever
            // port the socket holds.
            if ((source && !bound) ||
                ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
                ::close(fd_);
                fd_ = -1;
            }
            // Taken as stored in sin_port, so it compares directly with the identifier bytes of a
            // reply. On the failure path local is still zero, and fd_ is already -1.
            wireIdentifier_ = local.sin_port;
        }
    }
    if (fd_ < 0)
        return false;
    timeval timeout{};
    // 1500 ms gives tv_sec 1 and tv_usec 500000. The setsockopt results are ignored, because the
    // socket works without them.
    timeout.tv_sec = static_cast<time_t>(sendTimeout.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>(sendTimeout.count() % 1000 * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // SO_TIMESTAMPNS makes the kernel attach a receive stamp to each datagram, which Receive
    // reads.
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    // Room for the replies of a whole survey arriving close together.
    int receiveBuffer = 1 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    return true;
}

IcmpSocket::SendResult IcmpSocket::Send(const unsigned char* message, std::size_t length,
                                        Ipv4Address destination) {
    if (fd_ < 0)
        return SendResult::Failed;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    for (;;) {
        ssize_t sent =
            ::sendto(fd_, message, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // Only a complete send counts as sent. EAGAIN here comes from the SO_SNDTIMEO limit
        // running out.
        if (sent == static_cast<ssize_t>(length))
            return SendResult::Sent;
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return SendResult::TimedOut;
        return SendResult::Failed;
    }
}

IcmpSocket::WaitResult IcmpSocket::WaitReadable(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0)
        return WaitResult::Failed;
    for (;;) {
        // The remaining time is recomputed on each pass, so an EINTR retry does not stretch the
        // deadline. A deadline already past polls with zero wait, so data already waiting is still
        // reported as Readable.
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            left = std::chrono::steady_clock::duration::zero();
        auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
        wait.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        pollfd watched{fd_, POLLIN, 0};
        int ready = ::ppoll(&watched, 1, &wait, nullptr);
        // POLLERR is reported as Readable, leaving it to Receive to read the error. Other events
        // on their own give Failed.
        if (ready > 0)
            return (watched.revents & (POLLIN | POLLERR)) != 0 ? WaitResult::Readable
                                                               : WaitResult::Failed;
        if (ready == 0)
            return WaitResult::TimedOut;
        if (errno != EINTR)
            return WaitResult::Failed;
    }
}

IcmpSocket::ReceiveResult IcmpSocket::Receive(unsigned char* buffer, std::size_t capacity,
                                              Datagram& datagram) {
    datagram = {};
    if (fd_ < 0 || buffer == nullptr || capacity == 0)
        return ReceiveResult::Failed;
    // Zeroing first leaves every byte past the received length at zero.
    std::memset(buffer, 0, capacity);
    sockaddr_in from{};
    iovec data{buffer, capacity};
    // Holds one timespec control message, aligned as cmsghdr requires.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    // MSG_DONTWAIT keeps the receive timeout from applying, so an empty queue returns
    // NothingWaiting at once.
    do {
        got = ::recvmsg(fd_, &message, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReceiveResult::NothingWaiting
                                                       : ReceiveResult::Failed;
    // Starts as the time the read happened; a kernel stamp, if present, moves it earlier.
    datagram.arrived = std::chrono::steady_clock::now();
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr;
         item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        // The kernel stamps with the wall clock: only the time the datagram
        // waited in the socket is taken from it.
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(item), sizeof stamp);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // With a stamp of 10.900000000 s and now at 11.200000000 s, this gives 1 s + (-700 ms) =
        // 300 ms.
        auto waited = std::chrono::seconds(now.tv_sec - stamp.tv_sec) +
                      std::chrono::nanoseconds(now.tv_nsec - stamp.tv_nsec);
        // Values outside (0, 1 s) are ignored, so a jump of the wall clock cannot shift the
        // arrival time far.
        if (waited > std::chrono::nanoseconds::zero() && waited < std::chrono::seconds(1))
            datagram.arrived -=
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(waited);
    }
    datagram.length = static_cast<std::size_t>(got);
    // For a raw socket, the offset is then the IP header length field times four: a first byte of
    // 0x45 gives 20.
    datagram.source = from.sin_addr.s_addr;
    // A raw socket delivers the whole IP datagram, a datagram socket only the
    // ICMP message.
    if (kind_ == IcmpSocketKind::Raw && got > 0)
        datagram.icmpOffset = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
    return ReceiveResult::Received;
}

} // namespace platform
