#include "platform/ProgramSignature.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

SigningKey FixedKey(std::uint8_t seed) {
    SigningKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(seed + i * 13);
    return key;
}

} // namespace

TEST(ProgramSignature, SignedProgramVerifiesOnlyForItsPublisherAndKey) {
    const SigningKey key = FixedKey(1);
    const VerifyKey pub = VerifyKeyOf(key);
    const std::string program("\x7f"
                              "ELF\0\x01program bytes",
                              19);
    const std::string publisher = "D7overe 发布者";
    std::string signedProgram = SignProgram(program, publisher, key).value();
    ASSERT_EQ(signedProgram.size(), program.size() + publisher.size() + 2 + 8 + 64);
    EXPECT_EQ(signedProgram.substr(0, program.size()), program); // the program runs unchanged
    EXPECT_TRUE(VerifySignedProgram(signedProgram, publisher, pub));

    EXPECT_FALSE(VerifySignedProgram(signedProgram, "D7overe", pub));
    EXPECT_FALSE(VerifySignedProgram(signedProgram, publisher + " ", pub));
    EXPECT_FALSE(VerifySignedProgram(signedProgram, publisher, VerifyKeyOf(FixedKey(2))));
    EXPECT_FALSE(VerifySignedProgram(program, publisher, pub));
    EXPECT_FALSE(VerifySignedProgram("", publisher, pub));
    EXPECT_FALSE(VerifySignedProgram(signedProgram.substr(1), publisher, pub));
    EXPECT_FALSE(
        VerifySignedProgram(signedProgram.substr(0, signedProgram.size() - 1), publisher, pub));
    EXPECT_FALSE(VerifySignedProgram(signedProgram + "x", publisher, pub));
    // Any changed byte, in the program, the publisher, its length, the magic or
    // the signature, breaks the check.
    for (std::size_t i = 0; i < signedProgram.size(); ++i) {
        std::string changed = signedProgram;
        changed[i] = static_cast<char>(changed[i] ^ 0x20);
        EXPECT_FALSE(VerifySignedProgram(changed, publisher, pub)) << "byte " << i;
    }
}

TEST(ProgramSignature, PublisherLimitsAndEmptyProgram) {
    const SigningKey key = FixedKey(7);
    EXPECT_FALSE(SignProgram("p", "", key).has_value());
    EXPECT_FALSE(SignProgram("p", std::string(256, 'n'), key).has_value());
    const std::string longest(255, 'n');
    EXPECT_TRUE(
        VerifySignedProgram(SignProgram("p", longest, key).value(), longest, VerifyKeyOf(key)));
    EXPECT_TRUE(VerifySignedProgram(SignProgram("", "n", key).value(), "n", VerifyKeyOf(key)));
    // A trailer naming more publisher bytes than the file holds.
    std::string forged = SignProgram("", "n", key).value();
    forged[1] = '\x10';
    EXPECT_FALSE(VerifySignedProgram(forged, "n", VerifyKeyOf(key)));
}

TEST(ProgramSignature, FreshKeysAndHexForms) {
    auto first = GenerateSigningKey(), second = GenerateSigningKey();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    std::string hex = KeyToHex(first->data(), first->size());
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(SigningKeyFromHex(hex), first);
    VerifyKey pub = VerifyKeyOf(*first);
    std::string upper = KeyToHex(pub.data(), pub.size());
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(VerifyKeyFromHex(" " + upper + "\n"), pub);
    for (std::string bad : {hex.substr(2), hex + "00", "g" + hex.substr(1), std::string()})
        EXPECT_FALSE(VerifyKeyFromHex(bad).has_value()) << bad;
}

TEST(ProgramSignature, FileCheckHonoursItsSizeLimit) {
    testsupport::TempFolder folder;
    const SigningKey key = FixedKey(3);
    std::string signedProgram = SignProgram(std::string(1000, 'p'), "pub", key).value();
    folder.Write("update.exe", signedProgram);
    EXPECT_TRUE(VerifySignedProgramFile(folder.File("update.exe"), "pub", VerifyKeyOf(key),
                                        signedProgram.size()));
    EXPECT_FALSE(VerifySignedProgramFile(folder.File("update.exe"), "pub", VerifyKeyOf(key),
                                         signedProgram.size() - 1));
    EXPECT_FALSE(
        VerifySignedProgramFile(folder.File("absent.exe"), "pub", VerifyKeyOf(key), 1 << 20));
}
