#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The latency probe's echo request: a 12-byte header followed by 200 bytes of
// data. Identifier, sequence and timestamp are kept in little-endian byte order
// (the order the service's other clients use), not in network order.
namespace core {

struct IcmpHeader {
    static constexpr std::size_t kSize = 12;
    static constexpr std::size_t kTypeOffset = 0;
    static constexpr std::size_t kCodeOffset = 1;
    static constexpr std::size_t kChecksumOffset = 2;
    static constexpr std::size_t kIdentifierOffset = 4;
    static constexpr std::size_t kSequenceOffset = 6;
    static constexpr std::size_t kTimestampOffset = 8;
    // Identifier and sequence: what a reply must hold to be matched.
    static constexpr std::size_t kMatchableSize = 8;
};

inline constexpr unsigned char kIcmpEchoRequest = 8;
inline constexpr unsigned char kIcmpEchoReply = 0;

struct IcmpData {
    static constexpr std::size_t kSize = 200;
    // Byte k is 'A' + k % 57: "A" up to "y", then "A" again.
    static constexpr unsigned char ByteAt(std::size_t k) {
        return static_cast<unsigned char>('A' + k % 57);
    }
};

inline constexpr std::size_t kEchoRequestSize = IcmpHeader::kSize + IcmpData::kSize; // 212
// The buffers the probe builds its request in and receives replies into.
inline constexpr std::size_t kProbeBufferSize = 1024;

// RFC 1071 Internet checksum of `length` bytes taken as 16-bit words in machine
// order; stored in machine order it is correct on the wire.
std::uint16_t InternetChecksum(const unsigned char* bytes, std::size_t length);

// Zeroes `buffer` (kProbeBufferSize bytes) and writes a whole echo request into
// its first kEchoRequestSize bytes, checksum last.
void BuildEchoRequest(unsigned char* buffer, std::uint16_t identifier, std::uint16_t sequence,
                      std::uint32_t timestamp);

// The process-wide sequence counter: returns the current value and advances it
// (from 0, wrapping). Safe to call from several threads; no two calls get the
// same value until it wraps.
std::uint16_t NextProbeSequence();

// Milliseconds of a monotonic clock, cut to 32 bits: the request's timestamp.
std::uint32_t ProbeTickCount();

std::uint16_t ReadLittleEndian16(const unsigned char* bytes);
// `identifier`'s two bytes as they stand in a request (little-endian), read
// in machine order: what an ICMP socket and a reply's bytes compare against.
std::uint16_t WireIdentifier(std::uint16_t identifier);
std::uint32_t ReadLittleEndian32(const unsigned char* bytes);

// The sequence of `message` (at least IcmpHeader::kMatchableSize bytes) when it
// is an echo reply carrying `wireIdentifier`; nothing for any other message.
std::optional<std::uint16_t> EchoReplySequence(const unsigned char* message,
                                               std::uint16_t wireIdentifier);

} // namespace core
