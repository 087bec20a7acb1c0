/*
 * Checks the passphrase cipher helpers: the self-test, two bytes of an Md5 digest, one known
 * ciphertext, that a second pass in place restores the text, and which arguments are refused.
 */
#include "platform/PassphraseCipher.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

TEST(PassphraseCipher, KnownAnswersAndRoundTrip) {
    EXPECT_TRUE(PassphraseCipherWorks());
    auto digest = Md5("lanternquay");
    EXPECT_EQ(digest[0], 0x9b);
    EXPECT_EQ(digest[15], 0x96);

    std::string text = "secret";
    std::string cipher(text.size(), '\0');
    ASSERT_TRUE(PassphraseRc4("lanternquay", text.data(), text.size(), cipher.data()));
    EXPECT_EQ(cipher, "\x6a\x65\x7a\x41\x27\xb5");
    // The same call in place turns it back.
    ASSERT_TRUE(PassphraseRc4("lanternquay", cipher.data(), cipher.size(), cipher.data()));
    EXPECT_EQ(cipher, text);

    // An empty passphrase fails, and so does a null input with a nonzero length. Zero bytes with
    // null buffers succeed.
    EXPECT_FALSE(PassphraseRc4("", text.data(), text.size(), cipher.data()));
    EXPECT_FALSE(PassphraseRc4("k", nullptr, 3, cipher.data()));
    EXPECT_TRUE(PassphraseRc4("k", nullptr, 0, nullptr));
}
