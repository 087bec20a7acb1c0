#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// ICMP echo over IPv4: destination lookup and one socket that sends echo
// requests and receives whatever ICMP datagrams arrive for it.
namespace platform {

// IPv4 address in network byte order.
using Ipv4Address = std::uint32_t;

// The first IPv4 address of `host`: looked up as a name first, then read as a
// dotted address. Nothing when both fail.
std::optional<Ipv4Address> ResolveIpv4Host(const char* host);

enum class IcmpSocketKind {
    Raw,      // needs root or CAP_NET_RAW; receives every ICMP datagram of the host
    Datagram, // unprivileged (net.ipv4.ping_group_range); receives replies to its own identifier
};

class IcmpSocket {
  public:
    enum class SendResult { Sent, TimedOut, Failed };
    enum class WaitResult { Readable, TimedOut, Failed };
    enum class ReceiveResult { Received, NothingWaiting, Failed };

    struct Datagram {
        std::size_t length = 0;     // bytes in the buffer
        std::size_t icmpOffset = 0; // where the ICMP message starts (after the IP header, if any)
        Ipv4Address source = 0;
        // When the datagram reached the socket: the kernel's receive time where
        // it gives one, so that a reader woken late still measures the network
        // and not its own scheduling.
        std::chrono::steady_clock::time_point arrived;
    };

    IcmpSocket() = default;
    ~IcmpSocket();
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    // Opens a raw ICMP socket, or, where raw sockets are refused, the ICMP
    // datagram socket; `only` restricts the choice to one kind. The echo
    // identifier is given as the two bytes it occupies in the message
    // (`wireIdentifier` read in machine order). A raw socket sends it as
    // written; a datagram socket has the kernel write it, and asks the kernel
    // for this one (see `wireIdentifier()` for the one in use). A send that
    // cannot go out within `sendTimeout` counts as timed out. With `source`,
    // requests leave from that address of this computer, and the socket
    // cannot be opened where it has no such address.
    bool Open(std::uint16_t wireIdentifier, std::chrono::milliseconds sendTimeout,
              std::optional<IcmpSocketKind> only = std::nullopt,
              std::optional<Ipv4Address> source = std::nullopt);
    bool isOpen() const { return fd_ >= 0; }
    IcmpSocketKind kind() const { return kind_; }
    // The identifier replies to this socket carry, as read from the message.
    std::uint16_t wireIdentifier() const { return wireIdentifier_; }

    // Sends one ICMP message (header and data) to `destination`.
    SendResult Send(const unsigned char* message, std::size_t length, Ipv4Address destination);
    // Waits until a datagram can be read or `deadline` has passed.
    WaitResult WaitReadable(std::chrono::steady_clock::time_point deadline);
    // Reads one waiting datagram, if any, into `buffer`, zeroed first.
    ReceiveResult Receive(unsigned char* buffer, std::size_t capacity, Datagram& datagram);

  private:
    int fd_ = -1;
    IcmpSocketKind kind_ = IcmpSocketKind::Raw;
    std::uint16_t wireIdentifier_ = 0;
};

} // namespace platform
