/*
 * Builds and checks the latency probe's ICMP echo messages. BuildEchoRequest fills the header and
 * the pattern data and finishes with a checksum over both. EchoReplySequence takes the sequence
 * out of a reply whose type and identifier match. Identifier, sequence and timestamp go through
 * explicit little-endian helpers, while the checksum and the identifier comparison use 16-bit
 * words copied in machine order. NextProbeSequence gives out numbers from one atomic counter
 * shared by all threads.
 */
#include "core/IcmpEcho.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace core {
namespace {

void WriteLittleEndian16(unsigned char* bytes, std::uint16_t value) {
    bytes[0] = static_cast<unsigned char>(value & 0xFF);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

void WriteLittleEndian32(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Unsigned 16-bit arithmetic makes fetch_add wrap from 65535 back to 0.
std::atomic<std::uint16_t> sequenceCounter{0};

} // namespace

std::uint16_t InternetChecksum(const unsigned char* bytes, std::size_t length) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < length; i += 2) {
        std::uint16_t word;
        // memcpy reads the word in machine order without an unaligned access.
        std::memcpy(&word, bytes + i, 2);
        sum += word;
    }
    if (i < length) {
        std::uint16_t word = 0;
        // The odd last byte fills the word's first byte in memory and the other byte stays zero,
        // as if a zero byte followed it.
        std::memcpy(&word, bytes + i, 1);
        sum += word;
    }
    // Carries fold back into the low half: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF, and its complement
    // is 0.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void BuildEchoRequest(unsigned char* buffer, std::uint16_t identifier, std::uint16_t sequence,
                      std::uint32_t timestamp) {
    // Zeroing leaves the checksum field at 0 while the sum is taken, which the checksum requires.
    std::memset(buffer, 0, kProbeBufferSize);
    for (std::size_t k = 0; k < IcmpData::kSize; ++k)
        buffer[IcmpHeader::kSize + k] = IcmpData::ByteAt(k);
    buffer[IcmpHeader::kTypeOffset] = kIcmpEchoRequest;
    buffer[IcmpHeader::kCodeOffset] = 0;
    WriteLittleEndian16(buffer + IcmpHeader::kIdentifierOffset, identifier);
    WriteLittleEndian16(buffer + IcmpHeader::kSequenceOffset, sequence);
    WriteLittleEndian32(buffer + IcmpHeader::kTimestampOffset, timestamp);
    // Taken last, over header and data, so no field may be written after it.
    std::uint16_t checksum = InternetChecksum(buffer, kEchoRequestSize);
    // Stored in the same machine order in which the words were summed.
    std::memcpy(buffer + IcmpHeader::kChecksumOffset, &checksum, 2);
}

std::uint16_t NextProbeSequence() {
    return sequenceCounter.fetch_add(1);
}

std::uint32_t ProbeTickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Cutting to 32 bits makes the value wrap after 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint16_t ReadLittleEndian16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t ReadLittleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::optional<std::uint16_t> EchoReplySequence(const unsigned char* message,
                                               std::uint16_t wireIdentifier) {
    std::uint16_t identifier;
    // Read raw in machine order, as WireIdentifier builds its value, so the comparison holds on
    // either byte order.
    std::memcpy(&identifier, message + IcmpHeader::kIdentifierOffset, 2);
    if (message[IcmpHeader::kTypeOffset] != kIcmpEchoReply || identifier != wireIdentifier)
        return std::nullopt;
    return ReadLittleEndian16(message + IcmpHeader::kSequenceOffset);
}

std::uint16_t WireIdentifier(std::uint16_t identifier) {
    unsigned char bytes[2];
    WriteLittleEndian16(bytes, identifier);
    std::uint16_t wire;
    // For example, 0x1234 is written as bytes 34 12; a little-endian machine reads them as 0x1234,
    // a big-endian one as 0x3412.
    std::memcpy(&wire, bytes, 2);
    return wire;
}

} // namespace core
