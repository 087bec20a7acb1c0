// The latency probe against real ICMP in the simulated network.
#include "core/LatencyProbe.h"
#include "SimulatedNetworkTest.h"
#include "core/IcmpEcho.h"
#include "core/NodeTable.h"
#include "support/NamespaceSuites.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace core;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kFast = "198.18.0.1";      // answers after 30 ms
constexpr const char* kSlow = "198.18.0.2";      // answers after 120 ms
constexpr const char* kSilent = "198.18.0.3";    // never answers
constexpr const char* kShort = "198.18.0.4";     // answers with the 8-byte header only
constexpr const char* kImmediate = "198.18.0.5"; // answers at once
constexpr const char* kNoRoute = "192.0.2.1";    // no route inside the namespace
constexpr const char* kUnresolvable = "node.d7overe.invalid";
constexpr int kTolerance = testsupport::kRoundTripSlackMs;

int Probe(const char* host) {
    std::array<unsigned char, kProbeBufferSize> reply{};
    return ProbeLatency(host, reply.data());
}

class LatencyProbeTest : public SimulatedNetworkTest {
  protected:
    std::vector<std::string> Nodes() const override {
        return {std::string(kFast) + "=30", std::string(kSlow) + "=120",
                std::string(kSilent) + "=silent", std::string(kShort) + "=short",
                std::string(kImmediate) + "=0"};
    }
};

} // namespace

TEST(IcmpEcho, RequestHasTheFixedLayoutAndAValidChecksum) {
    std::array<unsigned char, kProbeBufferSize> buffer;
    buffer.fill(0xEE);
    BuildEchoRequest(buffer.data(), 0x1234, 0xBEEF, 0x01020304);
    EXPECT_EQ(buffer[0], 8);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(ReadLittleEndian16(&buffer[4]), 0x1234);
    EXPECT_EQ(buffer[4], 0x34); // little-endian, not network order
    EXPECT_EQ(ReadLittleEndian16(&buffer[6]), 0xBEEF);
    EXPECT_EQ(ReadLittleEndian32(&buffer[8]), 0x01020304u);
    EXPECT_EQ(buffer[12], 'A');
    EXPECT_EQ(buffer[12 + 56], 'y');
    EXPECT_EQ(buffer[12 + 57], 'A');
    EXPECT_EQ(buffer[12 + 199], 'A' + 199 % 57);
    EXPECT_EQ(buffer[kEchoRequestSize], 0); // the rest of the buffer is zeroed
    EXPECT_EQ(buffer[kProbeBufferSize - 1], 0);
    EXPECT_EQ(InternetChecksum(buffer.data(), kEchoRequestSize), 0) << "checksum does not verify";
}

TEST(IcmpEcho, ChecksumMatchesTheRfc1071Example) {
    // RFC 1071's words 0001 f203 f4f5 f6f7 sum to ddf2; the checksum is 220d
    // in network order on the wire.
    const unsigned char words[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    std::uint16_t checksum = InternetChecksum(words, sizeof words);
    unsigned char stored[2];
    std::memcpy(stored, &checksum, 2);
    EXPECT_EQ(stored[0], 0x22);
    EXPECT_EQ(stored[1], 0x0d);
    const unsigned char odd[] = {0x00, 0x01, 0xf2};
    checksum = InternetChecksum(odd, sizeof odd);
    std::memcpy(stored, &checksum, 2);
    EXPECT_EQ(stored[0], static_cast<unsigned char>(~0xf2));
    EXPECT_EQ(stored[1], static_cast<unsigned char>(~0x01));
}

D7_SUITE_MAKES_NAMESPACES(LatencyProbeTest);

TEST_F(LatencyProbeTest, DelaysAreMeasuredWithinAFewMilliseconds) {
    struct Case {
        const char* host;
        int low;
        int high;
    };
    for (const Case& c : {Case{kFast, 30, 30 + kTolerance}, Case{kSlow, 120, 120 + kTolerance},
                          Case{kImmediate, 1, 1 + kTolerance}}) {
        int latency = Probe(c.host);
        EXPECT_GE(latency, c.low) << c.host;
        EXPECT_LE(latency, c.high) << c.host;
    }
    // A reply faster than a millisecond counts as 1 ms, not as lost, and loopback
    // (where the raw socket sees its own request first) measures too.
    for (const char* host : {kImmediate, "127.0.0.1"}) {
        int latency = Probe(host);
        EXPECT_GE(latency, 1) << host;
        EXPECT_LE(latency, 1 + kTolerance) << host;
    }
    EXPECT_EQ(RequestsTo(kImmediate).size(), 2u) << "one attempt per probe";
}

TEST_F(LatencyProbeTest, FailuresFoldIntoTheirMarkers) {
    auto started = Clock::now();
    EXPECT_EQ(Probe(kSilent), LatencyNoReply);
    EXPECT_GE(Clock::now() - started, 2 * kProbeTimeout);
    EXPECT_EQ(RequestsTo(kSilent).size(), 2u) << "two attempts";

    EXPECT_EQ(Probe(kShort), LatencyShortReply);
    EXPECT_EQ(RequestsTo(kShort).size(), 1u) << "a short reply ends the probe";

    EXPECT_EQ(Probe(kNoRoute), LatencySocketError);
}

TEST_F(LatencyProbeTest, UnresolvableNameGivesZeroWithoutAnyTrafficLeaving) {
    // Inside the namespace no resolver outside the machine can be reached: the
    // lookup fails locally.
    std::ifstream resolvConf("/etc/resolv.conf");
    for (std::string line; std::getline(resolvConf, line);) {
        std::istringstream words(line);
        std::string keyword, server;
        if (!(words >> keyword >> server) || keyword != "nameserver")
            continue;
        in_addr v4{};
        in6_addr v6{};
        int fd = -1;
        int rc = -1;
        if (::inet_pton(AF_INET, server.c_str(), &v4) == 1) {
            if ((ntohl(v4.s_addr) >> 24) == 127)
                continue; // a loopback resolver is the namespace's own, with nothing behind it
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(53);
            to.sin_addr = v4;
            fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        } else if (::inet_pton(AF_INET6, server.c_str(), &v6) == 1) {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(53);
            to.sin6_addr = v6;
            fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
            rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        } else {
            continue;
        }
        int error = errno;
        if (fd >= 0)
            ::close(fd);
        ASSERT_NE(rc, 0) << "resolver " << server << " is reachable from the namespace";
        EXPECT_TRUE(error == ENETUNREACH || error == EADDRNOTAVAIL) << server << ": " << error;
    }

    EXPECT_EQ(Probe(kUnresolvable), LatencyUnmeasured);
    EXPECT_EQ(Probe(""), LatencyUnmeasured);
    EXPECT_TRUE(network().Requests().empty());
}

TEST_F(LatencyProbeTest, RequestsCarryTheLayoutAndConsecutiveSequenceNumbers) {
    ASSERT_GT(Probe(kFast), 0);
    ASSERT_GT(Probe(kFast), 0);
    std::vector<std::string> requests = RequestsTo(kFast);
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& line : requests) {
        EXPECT_EQ(Field(line, "id"), std::to_string(::getpid() & 0xFFFF)) << line;
        EXPECT_EQ(Field(line, "length"), "212") << line;
        EXPECT_EQ(Field(line, "checksum"), "ok") << line;
    }
    int first = std::stoi(Field(requests[0], "seq"));
    int second = std::stoi(Field(requests[1], "seq"));
    EXPECT_EQ(second, (first + 1) & 0xFFFF);
}

TEST_F(LatencyProbeTest, DatagramSocketGivesTheSameValuesAndIdentifier) {
    ProbeOptions options;
    options.socketKind = platform::IcmpSocketKind::Datagram;
    std::vector<int> latencies =
        ProbeLatencies({kFast, kSilent, kShort, kUnresolvable, kNoRoute}, options);
    ASSERT_EQ(latencies.size(), 5u);
    EXPECT_GE(latencies[0], 30);
    EXPECT_LE(latencies[0], 30 + kTolerance);
    EXPECT_EQ(latencies[1], LatencyNoReply);
    EXPECT_EQ(latencies[2], LatencyShortReply);
    EXPECT_EQ(latencies[3], LatencyUnmeasured);
    EXPECT_EQ(latencies[4], LatencySocketError);
    std::vector<std::string> requests = RequestsTo(kFast);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Field(requests[0], "id"), std::to_string(::getpid() & 0xFFFF));
}

TEST_F(LatencyProbeTest, ManyAddressesInFlightGetTheirOwnValues) {
    std::vector<std::string> hosts = {kSilent, kFast,   kShort,        kImmediate,
                                      kSlow,   kSilent, kUnresolvable, kNoRoute};
    std::vector<int> latencies = ProbeLatencies(hosts);
    ASSERT_EQ(latencies.size(), hosts.size());
    EXPECT_EQ(latencies[0], LatencyNoReply);
    EXPECT_GE(latencies[1], 30);
    EXPECT_LE(latencies[1], 30 + kTolerance);
    EXPECT_EQ(latencies[2], LatencyShortReply);
    EXPECT_GE(latencies[3], 1);
    EXPECT_LE(latencies[3], 1 + kTolerance);
    EXPECT_GE(latencies[4], 120);
    EXPECT_LE(latencies[4], 120 + kTolerance);
    EXPECT_EQ(latencies[5], LatencyNoReply);
    EXPECT_EQ(latencies[6], LatencyUnmeasured);
    EXPECT_EQ(latencies[7], LatencySocketError);
    EXPECT_EQ(RequestsTo(kSilent).size(), 4u) << "two attempts for each of the two entries";
}

// Echo replies that answer other requests must not be taken as the answer:
// here replies with this probe's identifier and sequence numbers but from
// another node, and replies from the probed node with another identifier.
TEST_F(LatencyProbeTest, RepliesToOtherRequestsAreNotTaken) {
    platform::IcmpSocket foreign;
    ASSERT_TRUE(foreign.Open(0, kProbeTimeout, platform::IcmpSocketKind::Raw));
    auto sendForeign = [&](const char* to, std::uint16_t identifier, std::uint16_t sequence) {
        std::array<unsigned char, kProbeBufferSize> request{};
        BuildEchoRequest(request.data(), identifier, sequence, ProbeTickCount());
        return foreign.Send(request.data(), kEchoRequestSize, ::inet_addr(to));
    };
    // The probe below uses the next two sequence numbers.
    std::uint16_t next = static_cast<std::uint16_t>(NextProbeSequence() + 1);
    const std::uint16_t ours = ProbeIdentifier();
    const std::uint16_t other = static_cast<std::uint16_t>(ours ^ 0x5A5A);

    // Same identifier and sequence from the wrong source, arriving at once.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop) {
            sendForeign(kImmediate, ours, next);
            sendForeign(kImmediate, ours, static_cast<std::uint16_t>(next + 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    EXPECT_EQ(Probe(kSilent), LatencyNoReply);
    stop = true;
    flood.join();

    // Right source and sequence, other identifier: those requests leave 60 ms
    // ahead of the probe's own, so their replies would measure about 60 ms
    // short.
    next = static_cast<std::uint16_t>(NextProbeSequence() + 1);
    auto sentAt = Clock::now();
    ASSERT_EQ(sendForeign(kSlow, other, next), platform::IcmpSocket::SendResult::Sent);
    std::this_thread::sleep_until(sentAt + std::chrono::milliseconds(60));
    int latency = Probe(kSlow);
    EXPECT_GE(latency, 120);
    EXPECT_LE(latency, 120 + kTolerance);
}
