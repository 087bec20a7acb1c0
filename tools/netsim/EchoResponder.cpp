/*
 * Parses node specs and answers IPv4 ICMP echo requests read from the TUN device. Handle checks
 * the datagram, looks up its destination among the configured nodes and records what it saw in the
 * caller's Request. Then, according to the node's behaviour, it builds a whole reply datagram with
 * swapped addresses and fresh IP and ICMP checksums, or returns nothing. Per-node request counts
 * persist across calls and drive the halfloss dropping.
 */
#include "EchoResponder.h"

#include <arpa/inet.h>

#include <cstring>
#include <string_view>

namespace netsim {
namespace {

constexpr std::size_t kIcmpHeader = 8;
constexpr unsigned char kProtocolIcmp = 1;
constexpr unsigned char kEchoRequest = 8;
constexpr unsigned char kEchoReply = 0;

// memcpy avoids an unaligned read; the value is converted from network to host order.
std::uint32_t Read32(const unsigned char* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return ntohl(value);
}

} // namespace

bool IsSimulatedAddress(std::uint32_t address) {
    return (address & 0xFFFE0000u) == 0xC6120000u; // 198.18.0.0/15
}

std::string AddressText(std::uint32_t address) {
    // inet_ntop wants network order, so the host-order value is converted back.
    in_addr in{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

std::optional<std::pair<std::uint32_t, NodeBehaviour>> ParseNode(const std::string& text) {
    std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    in_addr address{};
    if (::inet_pton(AF_INET, text.substr(0, equals).c_str(), &address) != 1)
        return std::nullopt;
    std::uint32_t hostOrder = ntohl(address.s_addr);
    if (!IsSimulatedAddress(hostOrder) || hostOrder == 0xC613FFFEu)
        return std::nullopt;
    std::string how = text.substr(equals + 1);
    NodeBehaviour behaviour;
    if (how == "silent") {
        behaviour.kind = NodeBehaviour::Kind::Silent;
    } else if (how == "short") {
        behaviour.kind = NodeBehaviour::Kind::Short;
    } else {
        constexpr std::string_view kHalfLoss = "halfloss:";
        if (how.rfind(kHalfLoss, 0) == 0) {
            behaviour.dropEverySecond = true;
            how = how.substr(kHalfLoss.size());
        }
        // Six digits at most keeps stoi within int (999999 ms at most); "halfloss:" with no number
        // fails.
        if (how.empty() || how.size() > 6 ||
            how.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        behaviour.delay = std::chrono::milliseconds(std::stoi(how));
    }
    return std::make_pair(hostOrder, behaviour);
}

// A ones' complement sum over big-endian 16-bit words, with an odd last byte padded by zero.
// Carries fold back, so 0x1FFFE becomes 0xFFFE+1 = 0xFFFF, which complements to 0. A buffer
// holding its own correct checksum therefore gives 0.
std::uint16_t Checksum(const unsigned char* bytes, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (length % 2 != 0)
        sum += static_cast<std::uint32_t>(bytes[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::optional<Reply> EchoResponder::Handle(const unsigned char* packet, std::size_t length,
                                           std::optional<Request>& request) {
    if (length < 20 || (packet[0] >> 4) != 4)
        return std::nullopt;
    // The header length counts 32-bit words, so a first byte of 0x45 gives 20 bytes.
    std::size_t headerLength = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
    std::size_t totalLength = static_cast<std::size_t>(packet[2] << 8 | packet[3]);
    // totalLength may be below length, and the extra bytes are ignored, but never above it; it
    // must leave room for the 8-byte ICMP header.
    if (headerLength < 20 || totalLength > length || totalLength < headerLength + kIcmpHeader ||
        packet[9] != kProtocolIcmp)
        return std::nullopt;
    const unsigned char* icmp = packet + headerLength;
    std::size_t icmpLength = totalLength - headerLength;
    if (icmp[0] != kEchoRequest)
        return std::nullopt;
    std::uint32_t destination = Read32(packet + 16);
    auto node = nodes_.find(destination);
    if (node == nodes_.end())
        return std::nullopt;

    // The request is filled in before the behaviour checks, so silent and dropped requests are
    // still reported. The identifier and sequence are read little-endian.
    request = Request{destination, static_cast<std::uint16_t>(icmp[4] | icmp[5] << 8),
                      static_cast<std::uint16_t>(icmp[6] | icmp[7] << 8), icmpLength,
                      Checksum(icmp, icmpLength) == 0};
    const NodeBehaviour& behaviour = node->second;
    if (behaviour.kind == NodeBehaviour::Kind::Silent)
        return std::nullopt;
    // The count rises before the test, so requests 1 and 3 are answered while 2 and 4 are dropped.
    if (behaviour.dropEverySecond && ++requestsSeen_[destination] % 2 == 0)
        return std::nullopt;

    std::size_t replyIcmpLength =
        behaviour.kind == NodeBehaviour::Kind::Short ? kIcmpHeader : icmpLength;
    Reply reply;
    reply.delay = behaviour.kind == NodeBehaviour::Kind::Short ? std::chrono::milliseconds(0)
                                                               : behaviour.delay;
    // The zero fill leaves TOS, fragment fields and the checksum field at zero; 0x45 means 20
    // bytes and no options.
    reply.packet.assign(20 + replyIcmpLength, 0);
    unsigned char* ip = reply.packet.data();
    ip[0] = 0x45;
    ip[2] = static_cast<unsigned char>(reply.packet.size() >> 8);
    ip[3] = static_cast<unsigned char>(reply.packet.size() & 0xFF);
    ip[4] = packet[4]; // identification
    ip[5] = packet[5];
    ip[8] = 64; // time to live
    ip[9] = kProtocolIcmp;
    std::memcpy(ip + 12, packet + 16, 4); // from the node
    std::memcpy(ip + 16, packet + 12, 4); // to the prober
    // The checksum is computed while its own field is still zero from the fill.
    std::uint16_t ipChecksum = Checksum(ip, 20);
    ip[10] = static_cast<unsigned char>(ipChecksum >> 8);
    ip[11] = static_cast<unsigned char>(ipChecksum & 0xFF);

    unsigned char* echo = ip + 20;
    // Copies the identifier, the sequence and, unless the node is Short, the payload; the checksum
    // field is zeroed before it is recomputed.
    std::memcpy(echo, icmp, replyIcmpLength);
    echo[0] = kEchoReply;
    echo[1] = 0;
    echo[2] = echo[3] = 0;
    std::uint16_t icmpChecksum = Checksum(echo, replyIcmpLength);
    echo[2] = static_cast<unsigned char>(icmpChecksum >> 8);
    echo[3] = static_cast<unsigned char>(icmpChecksum & 0xFF);
    return reply;
}

} // namespace netsim
