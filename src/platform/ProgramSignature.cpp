/*
 * Appends and checks a trailer on a program file. After the program bytes come the version text
 * and its one-byte length, the publisher name and its two-byte little-endian length, the 8-byte
 * magic, and an Ed25519 (SHA-512) signature over all the bytes before it. SignedVersion reads the
 * trailer back from the end, checks the publisher and the signature, and returns the version. Keys
 * come from getrandom and travel as hex; versions are dot-separated decimal numbers, compared as
 * numbers.
 */
#include "platform/ProgramSignature.h"

#include "platform/FileStore.h"

#include <nettle/eddsa.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kLengthFieldSize = 2;
// Everything of the trailer but the publisher's bytes.
constexpr std::size_t kTrailerFixedSize = kLengthFieldSize + 8 + kSignatureSize;
// The 8 in kTrailerFixedSize is the magic's length.
static_assert(kSignatureMagic.size() == 8);

const std::uint8_t* Bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The numbers of a version text; nothing when it is not one.
std::optional<std::vector<unsigned long>> VersionNumbers(std::string_view version) {
    if (version.empty() || version.size() > kVersionMaxBytes)
        return std::nullopt;
    std::vector<unsigned long> numbers;
    std::size_t at = 0;
    while (true) {
        // When no dot follows, find gives npos and min clamps it to the size, so the last part
        // runs to the end of the text.
        const std::size_t dot = std::min(version.find('.', at), version.size());
        const std::string_view part = version.substr(at, dot - at);
        unsigned long number = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        // Each part must be non-empty, all digits, and fit an unsigned long: "1.2.3" gives 1, 2,
        // 3, while "1..2", "1." and "+1" fail.
        if (part.empty() || error != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        numbers.push_back(number);
        if (dot == version.size())
            return numbers;
        at = dot + 1;
    }
}

template <std::size_t N> std::optional<std::array<std::uint8_t, N>> FromHex(std::string_view hex) {
    // Blanks are allowed only around the digits.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!hex.empty() && blank(hex.front()))
        hex.remove_prefix(1);
    while (!hex.empty() && blank(hex.back()))
        hex.remove_suffix(1);
    // Exactly two digits per byte, in either letter case.
    if (hex.size() != 2 * N)
        return std::nullopt;
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return out;
}

} // namespace

std::optional<SigningKey> GenerateSigningKey() {
    SigningKey key{};
    std::size_t filled = 0;
    while (filled < key.size()) {
        // getrandom may return fewer bytes than asked, so it loops; EINTR retries, and any other
        // error gives nothing.
        ssize_t got = ::getrandom(key.data() + filled, key.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(got);
    }
    return key;
}

VerifyKey VerifyKeyOf(const SigningKey& key) {
    VerifyKey pub{};
    // Derived from the signing key; SignProgram recomputes it for each signature.
    ed25519_sha512_public_key(pub.data(), key.data());
    return pub;
}

std::string KeyToHex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first, in lowercase.
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

std::optional<SigningKey> SigningKeyFromHex(std::string_view hex) {
    return FromHex<kSigningKeySize>(hex);
}

std::optional<VerifyKey> VerifyKeyFromHex(std::string_view hex) {
    return FromHex<kVerifyKeySize>(hex);
}

bool IsVersionText(std::string_view version) {
    return VersionNumbers(version).has_value();
}

bool IsNewerVersion(std::string_view offered, std::string_view running) {
    if (!IsVersionText(offered) || !IsVersionText(running))
        return false;
    std::vector<unsigned long> a = *VersionNumbers(offered), b = *VersionNumbers(running);
    const std::size_t length = std::max(a.size(), b.size());
    // Zero-padding makes "1.2" equal to "1.2.0"; the vectors then compare element by element, so
    // "1.10" is newer than "1.9".
    a.resize(length, 0);
    b.resize(length, 0);
    return a > b;
}

std::optional<std::string> SignProgram(std::string_view program, std::string_view publisher,
                                       std::string_view version, const SigningKey& key) {
    // Publisher names that are empty or too long, and versions that are not version text, are
    // refused before anything is built.
    if (publisher.empty() || publisher.size() > kPublisherMaxBytes || !IsVersionText(version))
        return std::nullopt;
    std::string out;
    out.reserve(program.size() + version.size() + 1 + publisher.size() + kTrailerFixedSize);
    out.append(program);
    out.append(version);
    // The length follows the text, so a reader going backwards finds it first.
    out += static_cast<char>(version.size());
    out.append(publisher);
    // Low byte first.
    out += static_cast<char>(publisher.size() & 0xFF);
    out += static_cast<char>(publisher.size() >> 8);
    out.append(kSignatureMagic);
    VerifyKey pub = VerifyKeyOf(key);
    std::array<std::uint8_t, kSignatureSize> signature{};
    // Signs everything appended so far: program, version, publisher, lengths and magic.
    ed25519_sha512_sign(pub.data(), key.data(), out.size(), Bytes(out), signature.data());
    out.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    return out;
}

std::optional<std::string> SignedVersion(std::string_view signedProgram,
                                         std::string_view publisher, const VerifyKey& key) {
    // Too short for the fixed part; the offsets below would otherwise wrap.
    if (signedProgram.size() < kTrailerFixedSize)
        return std::nullopt;
    std::size_t signatureAt = signedProgram.size() - kSignatureSize;
    std::size_t magicAt = signatureAt - kSignatureMagic.size();
    std::size_t lengthAt = magicAt - kLengthFieldSize;
    if (signedProgram.substr(magicAt, kSignatureMagic.size()) != kSignatureMagic)
        return std::nullopt;
    std::size_t named =
        static_cast<unsigned char>(signedProgram[lengthAt]) |
        static_cast<std::size_t>(static_cast<unsigned char>(signedProgram[lengthAt + 1])) << 8;
    // named < lengthAt leaves at least one byte for the version length; a zero length never comes
    // from SignProgram.
    if (named == 0 || named > kPublisherMaxBytes || named >= lengthAt)
        return std::nullopt;
    const std::size_t publisherAt = lengthAt - named;
    if (signedProgram.substr(publisherAt, named) != publisher)
        return std::nullopt;
    const std::size_t versionLength = static_cast<unsigned char>(signedProgram[publisherAt - 1]);
    // A version may not reach past the start of the data.
    if (versionLength > publisherAt - 1)
        return std::nullopt;
    const std::string_view version =
        signedProgram.substr(publisherAt - 1 - versionLength, versionLength);
    std::string_view covered = signedProgram.substr(0, signatureAt);
    // The signature covers the trailer fields too, so a changed version or publisher fails here.
    if (ed25519_sha512_verify(key.data(), covered.size(), Bytes(covered),
                              Bytes(signedProgram.substr(signatureAt))) != 1 ||
        !IsVersionText(version))
        return std::nullopt;
    return std::string(version);
}

std::optional<std::string> SignedFileVersion(const std::string& path, std::string_view publisher,
                                            const VerifyKey& key, std::size_t maxBytes) {
    // One byte more than allowed tells an over-long file from one that fits.
    std::optional<std::string> bytes = ReadWholeFile(path, maxBytes + 1);
    // Unreadable, or larger than maxBytes: nothing is returned, without parsing.
    if (!bytes || bytes->size() > maxBytes)
        return std::nullopt;
    return SignedVersion(*bytes, publisher, key);
}

} // namespace platform
