#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Signed programs: a downloaded program is run only when it carries a valid
// Ed25519 signature of the publisher the installation names, over a version
// newer than the running one.
//
// The signature travels in a trailer appended to the program's bytes, so the
// program itself runs unchanged:
//
//   program bytes | version (V bytes) | V (1 byte)
//                 | publisher (N bytes, UTF-8) | N (2 bytes, little-endian)
//                 | magic "D7SIGN02" (8 bytes) | signature (64 bytes)
//
// The signature covers every byte before it: the program, the version, V, the
// publisher, N and the magic. The version is 1 to 63 bytes of digits and dots
// (`IsVersionText`); the publisher 1 to 255 bytes. The version under the
// signature is what makes an old release, replayed, show as old.
namespace platform {

inline constexpr std::size_t kSigningKeySize = 32; // Ed25519 private key (seed)
inline constexpr std::size_t kVerifyKeySize = 32;  // Ed25519 public key
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kPublisherMaxBytes = 255;
inline constexpr std::size_t kVersionMaxBytes = 63;
inline constexpr std::string_view kSignatureMagic = "D7SIGN02";

using SigningKey = std::array<std::uint8_t, kSigningKeySize>;
using VerifyKey = std::array<std::uint8_t, kVerifyKeySize>;

// A new private key from the system's random source; nothing when the source fails.
std::optional<SigningKey> GenerateSigningKey();
VerifyKey VerifyKeyOf(const SigningKey& key);

// Keys as text: lower-case hexadecimal, two digits a byte. Parsing accepts
// either case, ignores blanks around the digits and wants exactly the key's size.
std::string KeyToHex(const std::uint8_t* bytes, std::size_t size);
std::optional<SigningKey> SigningKeyFromHex(std::string_view hex);
std::optional<VerifyKey> VerifyKeyFromHex(std::string_view hex);

// Versions: numbers separated by single dots ("1.0.12"), compared number by
// number, a missing number counting as 0 ("1.0" equals "1.0.0").
bool IsVersionText(std::string_view version);
// False as well when either is not version text.
bool IsNewerVersion(std::string_view offered, std::string_view running);

// `program` with the trailer of `publisher` and `version` appended; nothing
// when the publisher is empty or longer than `kPublisherMaxBytes`, or the
// version is not version text of at most `kVersionMaxBytes`.
std::optional<std::string> SignProgram(std::string_view program, std::string_view publisher,
                                       std::string_view version, const SigningKey& key);

// The signed version when `signedProgram` ends in a well-formed trailer naming
// exactly `publisher` and its signature verifies with `key`; nothing otherwise.
std::optional<std::string> SignedVersion(std::string_view signedProgram,
                                         std::string_view publisher, const VerifyKey& key);
inline bool VerifySignedProgram(std::string_view signedProgram, std::string_view publisher,
                                const VerifyKey& key) {
    return SignedVersion(signedProgram, publisher, key).has_value();
}

// The same check on a file of at most `maxBytes` bytes; a longer or unreadable
// file fails.
std::optional<std::string> SignedFileVersion(const std::string& path, std::string_view publisher,
                                            const VerifyKey& key, std::size_t maxBytes);

} // namespace platform
