#pragma once

#include "platform/IcmpSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Round-trip time to a node address by ICMP echo. Every failure folds into one
// of the latency markers of the node table:
//   1..799  measured milliseconds (a reply in under 1 ms counts as 1)
//   0       the host resolves neither as a name nor as a dotted address,
//           or its name was not resolved within `kResolveDeadline`
//   500     the matched reply is too short to hold the echoed timestamp
//   501     sending or receiving failed other than by a time-out
//   800     no accepted reply in two attempts
// A reply counts only when it is an echo reply from the probed address that
// carries this probe's identifier and the sequence of the attempt it answers.
namespace core {

inline constexpr std::chrono::milliseconds kProbeTimeout{800};
inline constexpr int kProbeAttempts = 2;
// Every name of one probe run is looked up side by side before the first echo
// goes out, all within this time: a resolver that does not answer delays the
// run by this much, not by its own wait for every name in turn.
inline constexpr std::chrono::milliseconds kResolveDeadline{3000};
// Callers pass the address as a multibyte text of at most this many bytes
// with its terminator.
inline constexpr std::size_t kProbeHostCapacity = 260;

struct ProbeOptions {
    // Which socket to use; by default a raw socket, or the datagram socket
    // where raw sockets are refused.
    std::optional<platform::IcmpSocketKind> socketKind;
    // Receive buffer of kProbeBufferSize bytes; the probe's own when null.
    unsigned char* replyBuffer = nullptr;
    std::chrono::milliseconds resolveDeadline = kResolveDeadline;
};

// Probes one host: its lookup, then at most two attempts of 800 ms each.
std::int32_t ProbeLatency(const char* host, unsigned char* replyBuffer);

// Probes every host at once over one socket, all requests in flight together,
// so the whole set takes about as long as its slowest member. Each host gets
// exactly the value `ProbeLatency` gives it. Results are in the order of `hosts`.
std::vector<std::int32_t> ProbeLatencies(const std::vector<std::string>& hosts,
                                         const ProbeOptions& options = {});

// The node address as the probe takes it: UTF-8, cut to fit kProbeHostCapacity.
std::string ProbeHostText(std::u16string_view address);

// The echo identifier: the low 16 bits of the process identifier.
std::uint16_t ProbeIdentifier();

} // namespace core
