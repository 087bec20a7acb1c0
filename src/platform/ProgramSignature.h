#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Signed programs: a downloaded program is run only when it carries a valid
// Ed25519 signature of the publisher the installation names.
//
// The signature travels in a trailer appended to the program's bytes, so the
// program itself runs unchanged:
//
//   program bytes | publisher (N bytes, UTF-8) | N (2 bytes, little-endian)
//                 | magic "D7SIGN01" (8 bytes) | signature (64 bytes)
//
// The signature covers every byte before it: the program, the publisher, N
// and the magic. The publisher is 1 to 255 bytes long.
namespace platform {

inline constexpr std::size_t kSigningKeySize = 32; // Ed25519 private key (seed)
inline constexpr std::size_t kVerifyKeySize = 32;  // Ed25519 public key
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kPublisherMaxBytes = 255;
inline constexpr std::string_view kSignatureMagic = "D7SIGN01";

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

// `program` with the trailer of `publisher` appended; nothing when the publisher
// is empty or longer than `kPublisherMaxBytes`.
std::optional<std::string> SignProgram(std::string_view program, std::string_view publisher,
                                       const SigningKey& key);

// True only when `signedProgram` ends in a well-formed trailer naming exactly
// `publisher` and its signature verifies with `key`.
bool VerifySignedProgram(std::string_view signedProgram, std::string_view publisher,
                         const VerifyKey& key);

// The same check on a file of at most `maxBytes` bytes; a longer or unreadable
// file fails.
bool VerifySignedProgramFile(const std::string& path, std::string_view publisher,
                             const VerifyKey& key, std::size_t maxBytes);

} // namespace platform
