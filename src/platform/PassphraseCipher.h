#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The cipher that keeps remembered passwords unreadable at a glance: RC4 keyed
// with the MD5 digest of a pass phrase (all 16 bytes of the digest, a 128-bit
// key). RC4 is a stream cipher, so the output is as long as the input and the
// same call encrypts and decrypts.
namespace platform {

inline constexpr std::size_t kMd5DigestSize = 16;

std::array<std::uint8_t, kMd5DigestSize> Md5(std::string_view bytes);

// Transforms `length` bytes of `in` into `out` (they may be the same buffer).
// False, writing nothing, for an empty pass phrase or missing buffers.
bool PassphraseRc4(std::string_view passphrase, const char* in, std::size_t length, char* out);

// Checks MD5 and RC4 against known answers; false means the cipher must not be used.
bool PassphraseCipherWorks();

} // namespace platform
