/*
 * Tests signing a program by appending a trailer after its unchanged bytes, and checking that
 * trailer against an exact publisher name and a verify key. Also covers the rules for version text
 * and their numeric comparison, key generation and hex forms, and reading a signed file up to a
 * size limit.
 */
#include "platform/ProgramSignature.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Deterministic key for repeatable tests: byte i is seed + 13 * i, wrapping past 255, so seed 1
// gives 1, 14, 27 and onward.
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
    std::string signedProgram = SignProgram(program, publisher, "2.0.13", key).value();
    // The publisher is 17 UTF-8 bytes, so for the 19-byte program the total is 19 + 6 + 1 + 17 + 2
    // + 8 + 64 = 117 bytes.
    ASSERT_EQ(signedProgram.size(), program.size() + 6 + 1 + publisher.size() + 2 + 8 + 64);
    EXPECT_EQ(signedProgram.substr(0, program.size()), program); // the program runs unchanged
    EXPECT_EQ(SignedVersion(signedProgram, publisher, pub), "2.0.13");

    // Each of these fails: a prefix or padded publisher, another key, an unsigned program, empty
    // input, a byte removed from either end, or a byte added at the end. So the trailer must sit
    // exactly at the end.
    EXPECT_FALSE(VerifySignedProgram(signedProgram, "D7overe", pub));
    EXPECT_FALSE(VerifySignedProgram(signedProgram, publisher + " ", pub));
    EXPECT_FALSE(VerifySignedProgram(signedProgram, publisher, VerifyKeyOf(FixedKey(2))));
    EXPECT_FALSE(VerifySignedProgram(program, publisher, pub));
    EXPECT_FALSE(VerifySignedProgram("", publisher, pub));
    EXPECT_FALSE(VerifySignedProgram(signedProgram.substr(1), publisher, pub));
    EXPECT_FALSE(
        VerifySignedProgram(signedProgram.substr(0, signedProgram.size() - 1), publisher, pub));
    EXPECT_FALSE(VerifySignedProgram(signedProgram + "x", publisher, pub));
    // Any changed byte, in the program, the version, the publisher, their
    // lengths, the magic or the signature, breaks the check.
    for (std::size_t i = 0; i < signedProgram.size(); ++i) {
        std::string changed = signedProgram;
        // XOR with 0x20 flips one bit, so each position of the signed program is changed once.
        changed[i] = static_cast<char>(changed[i] ^ 0x20);
        EXPECT_FALSE(VerifySignedProgram(changed, publisher, pub)) << "byte " << i;
    }
}

TEST(ProgramSignature, PublisherLimitsAndEmptyProgram) {
    const SigningKey key = FixedKey(7);
    // A publisher needs 1 to 255 bytes: empty and 256 bytes are refused, while 255 verifies. An
    // empty program can still be signed.
    EXPECT_FALSE(SignProgram("p", "", "1", key).has_value());
    EXPECT_FALSE(SignProgram("p", std::string(256, 'n'), "1", key).has_value());
    const std::string longest(255, 'n');
    EXPECT_TRUE(VerifySignedProgram(SignProgram("p", longest, "1", key).value(), longest,
                                    VerifyKeyOf(key)));
    EXPECT_TRUE(VerifySignedProgram(SignProgram("", "n", "1", key).value(), "n", VerifyKeyOf(key)));
    // Trailers naming more version or publisher bytes than the file holds.
    std::string forged = SignProgram("", "n", "1", key).value();
    // With an empty program the trailer begins at byte 0, so bytes 1 and 3 here fall within it.
    forged[1] = '\x10';
    EXPECT_FALSE(VerifySignedProgram(forged, "n", VerifyKeyOf(key)));
    forged = SignProgram("", "n", "1", key).value();
    forged[3] = '\x10';
    EXPECT_FALSE(VerifySignedProgram(forged, "n", VerifyKeyOf(key)));
}

TEST(ProgramSignature, VersionsAreNumbersComparedOneByOne) {
    const SigningKey key = FixedKey(9);
    // Refused versions include empty parts, stray dots, letters, signs, blanks, commas and a
    // 23-digit component.
    for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.a", "v1", "-1", "+1", "1 ", " 1",
                            "1,2", "99999999999999999999999"}) {
        EXPECT_FALSE(IsVersionText(bad)) << bad;
        EXPECT_FALSE(SignProgram("p", "n", bad, key).has_value()) << bad;
    }
    EXPECT_FALSE(SignProgram("p", "n", std::string(32, '1') + "." + std::string(30, '1'), key));
    struct Case {
        const char* offered;
        const char* running;
        bool newer;
    } cases[] = {
        {"1.0.1", "1.0.0", true},   {"1.0.0", "1.0.0", false}, {"1.0", "1.0.0", false},
        {"1.0.0.1", "1.0", true},   {"1.10", "1.9", true},     {"1.9", "1.10", false},
        {"0.9.12", "1.0.0", false}, {"2", "1.99.99", true},    {"01.2", "1.1", true},
        {"1.0.1", "", false},       {"1.0.1", "x", false},
    };
    // Components compare as numbers from the left, and missing ones count as zero, so "1.0" is not
    // newer than "1.0.0". Leading zeros do not matter, so "01.2" beats "1.1". An invalid running
    // version gives false.
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.offered, c.running), c.newer) << c.offered << " " << c.running;
}

TEST(ProgramSignature, FreshKeysAndHexForms) {
    auto first = GenerateSigningKey(), second = GenerateSigningKey();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    std::string hex = KeyToHex(first->data(), first->size());
    // A 32-byte key gives 64 hex digits.
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(SigningKeyFromHex(hex), first);
    VerifyKey pub = VerifyKeyOf(*first);
    std::string upper = KeyToHex(pub.data(), pub.size());
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper-case digits and surrounding blanks are accepted; shortened, lengthened, non-hex or
    // empty text is not.
    EXPECT_EQ(VerifyKeyFromHex(" " + upper + "\n"), pub);
    for (std::string bad : {hex.substr(2), hex + "00", "g" + hex.substr(1), std::string()})
        EXPECT_FALSE(VerifyKeyFromHex(bad).has_value()) << bad;
}

TEST(ProgramSignature, FileCheckHonoursItsSizeLimit) {
    testsupport::TempFolder folder;
    const SigningKey key = FixedKey(3);
    std::string signedProgram = SignProgram(std::string(1000, 'p'), "pub", "3.1", key).value();
    folder.Write("update.exe", signedProgram);
    // The limit is inclusive: a file exactly that size verifies, while one byte less returns
    // nothing, as does an absent file.
    EXPECT_EQ(SignedFileVersion(folder.File("update.exe"), "pub", VerifyKeyOf(key),
                                signedProgram.size()),
              "3.1");
    EXPECT_FALSE(SignedFileVersion(folder.File("update.exe"), "pub", VerifyKeyOf(key),
                                   signedProgram.size() - 1));
    EXPECT_FALSE(SignedFileVersion(folder.File("absent.exe"), "pub", VerifyKeyOf(key), 1 << 20));
}
