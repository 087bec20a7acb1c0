#include "platform/ProgramSignature.h"

#include "platform/FileStore.h"

#include <nettle/eddsa.h>
#include <sys/random.h>

#include <cerrno>

namespace platform {
namespace {

constexpr std::size_t kLengthFieldSize = 2;
// Everything of the trailer but the publisher's bytes.
constexpr std::size_t kTrailerFixedSize = kLengthFieldSize + 8 + kSignatureSize;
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

template <std::size_t N> std::optional<std::array<std::uint8_t, N>> FromHex(std::string_view hex) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!hex.empty() && blank(hex.front()))
        hex.remove_prefix(1);
    while (!hex.empty() && blank(hex.back()))
        hex.remove_suffix(1);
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
    ed25519_sha512_public_key(pub.data(), key.data());
    return pub;
}

std::string KeyToHex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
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

std::optional<std::string> SignProgram(std::string_view program, std::string_view publisher,
                                       const SigningKey& key) {
    if (publisher.empty() || publisher.size() > kPublisherMaxBytes)
        return std::nullopt;
    std::string out;
    out.reserve(program.size() + publisher.size() + kTrailerFixedSize);
    out.append(program);
    out.append(publisher);
    out += static_cast<char>(publisher.size() & 0xFF);
    out += static_cast<char>(publisher.size() >> 8);
    out.append(kSignatureMagic);
    VerifyKey pub = VerifyKeyOf(key);
    std::array<std::uint8_t, kSignatureSize> signature{};
    ed25519_sha512_sign(pub.data(), key.data(), out.size(), Bytes(out), signature.data());
    out.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    return out;
}

bool VerifySignedProgram(std::string_view signedProgram, std::string_view publisher,
                         const VerifyKey& key) {
    if (signedProgram.size() < kTrailerFixedSize)
        return false;
    std::size_t signatureAt = signedProgram.size() - kSignatureSize;
    std::size_t magicAt = signatureAt - kSignatureMagic.size();
    std::size_t lengthAt = magicAt - kLengthFieldSize;
    if (signedProgram.substr(magicAt, kSignatureMagic.size()) != kSignatureMagic)
        return false;
    std::size_t named =
        static_cast<unsigned char>(signedProgram[lengthAt]) |
        static_cast<std::size_t>(static_cast<unsigned char>(signedProgram[lengthAt + 1])) << 8;
    if (named == 0 || named > kPublisherMaxBytes || named > lengthAt)
        return false;
    if (signedProgram.substr(lengthAt - named, named) != publisher)
        return false;
    std::string_view covered = signedProgram.substr(0, signatureAt);
    return ed25519_sha512_verify(key.data(), covered.size(), Bytes(covered),
                                 Bytes(signedProgram.substr(signatureAt))) == 1;
}

bool VerifySignedProgramFile(const std::string& path, std::string_view publisher,
                             const VerifyKey& key, std::size_t maxBytes) {
    // One byte more than allowed tells an over-long file from one that fits.
    std::optional<std::string> bytes = ReadWholeFile(path, maxBytes + 1);
    if (!bytes || bytes->size() > maxBytes)
        return false;
    return VerifySignedProgram(*bytes, publisher, key);
}

} // namespace platform
