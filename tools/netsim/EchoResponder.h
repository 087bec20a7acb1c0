#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The test nodes of the simulated network and how each answers ICMP echo.
namespace netsim {

struct NodeBehaviour {
    enum class Kind { Answer, Silent, Short };
    Kind kind = Kind::Answer;
    std::chrono::milliseconds delay{0}; // for Answer
    // Answer only: the second, fourth, sixth... request goes unanswered.
    bool dropEverySecond = false;
};

// "198.18.0.7=30" (answer after 30 ms), "198.18.0.8=silent" (never answer),
// "198.18.0.9=short" (answer at once with the 8-byte ICMP header only),
// "198.18.0.6=halfloss:35" (answer the first, third, fifth... request after
// 35 ms and drop every second one).
// Addresses must lie in 198.18.0.0/15, the range the tool keeps inside its
// namespace. Nothing when the text is malformed.
std::optional<std::pair<std::uint32_t, NodeBehaviour>> ParseNode(const std::string& text);

// 198.18.0.0/15: benchmarking addresses, never routed from the host.
bool IsSimulatedAddress(std::uint32_t hostOrderAddress);
inline constexpr const char* kSimulatedRange = "198.18.0.0/15";
// The namespace's own address on its TUN device, the source of the requests.
inline constexpr const char* kLocalAddress = "198.19.255.254/32";

struct Reply {
    std::vector<unsigned char> packet; // a whole IPv4 datagram
    std::chrono::milliseconds delay{0};
};

struct Request {
    std::uint32_t destination = 0;  // host order
    std::uint16_t identifierLe = 0; // bytes 4-5 of the ICMP message, little-endian
    std::uint16_t sequenceLe = 0;   // bytes 6-7, little-endian
    std::size_t icmpLength = 0;
    bool checksumOk = false;
};

class EchoResponder {
  public:
    explicit EchoResponder(std::map<std::uint32_t, NodeBehaviour> nodes)
        : nodes_(std::move(nodes)) {}

    // Looks at one IPv4 datagram read from the TUN device. For an echo request
    // to a test node: fills `request` and returns the reply to send (none for a
    // silent node, nor for a request a lossy node drops). Anything else:
    // nothing, `request` untouched.
    std::optional<Reply> Handle(const unsigned char* packet, std::size_t length,
                                std::optional<Request>& request);

  private:
    std::map<std::uint32_t, NodeBehaviour> nodes_;
    std::map<std::uint32_t, std::uint64_t> requestsSeen_; // per node
};

std::uint16_t Checksum(const unsigned char* bytes, std::size_t length);
std::string AddressText(std::uint32_t hostOrderAddress);

} // namespace netsim
