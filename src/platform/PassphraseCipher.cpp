/*
 * Turns a pass phrase into a 128-bit RC4 key through MD5, both taken from nettle, and runs the
 * keystream over a buffer; a self-test checks both primitives against stored answers.
 */
#include "platform/PassphraseCipher.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <cstring>

namespace platform {

std::array<std::uint8_t, kMd5DigestSize> Md5(std::string_view bytes) {
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::array<std::uint8_t, kMd5DigestSize> digest{};
    md5_digest(&context, digest.size(), digest.data());
    return digest;
}

bool PassphraseRc4(std::string_view passphrase, const char* in, std::size_t length, char* out) {
    // A zero length with null buffers passes and returns true, writing nothing.
    if (passphrase.empty() || (length > 0 && (in == nullptr || out == nullptr)))
        return false;
    std::array<std::uint8_t, kMd5DigestSize> key = Md5(passphrase);
    arcfour_ctx context;
    arcfour_set_key(&context, key.size(), key.data());
    if (length > 0)
        arcfour_crypt(&context, length, reinterpret_cast<std::uint8_t*>(out),
                      reinterpret_cast<const std::uint8_t*>(in));
    // Wipes the key schedule from the stack before returning.
    std::memset(&context, 0, sizeof context);
    return true;
}

bool PassphraseCipherWorks() {
    static constexpr std::uint8_t kMd5OfAbc[] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                                 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    static constexpr std::uint8_t kRc4KeyPlaintext[] = {0xbb, 0xf3, 0x16, 0xe8, 0xd9,
                                                        0x40, 0xaf, 0x0a, 0xd3};
    // The digest of the three bytes "abc" must equal the stored table.
    std::array<std::uint8_t, kMd5DigestSize> digest = Md5("abc");
    if (std::memcmp(digest.data(), kMd5OfAbc, digest.size()) != 0)
        return false;

    static constexpr char kKey[] = "Key";
    static constexpr char kPlain[] = "Plaintext";
    std::uint8_t cipher[sizeof kRc4KeyPlaintext] = {};
    arcfour_ctx context;
    // Key length 3 and data length 9 leave out the strings' terminating nulls.
    arcfour_set_key(&context, 3, reinterpret_cast<const std::uint8_t*>(kKey));
    arcfour_crypt(&context, sizeof cipher, cipher, reinterpret_cast<const std::uint8_t*>(kPlain));
    return std::memcmp(cipher, kRc4KeyPlaintext, sizeof cipher) == 0;
}

} // namespace platform
