// Remembered credentials in an isolated per-user registry.
#include "net/CAccountStore.h"
#include "net/CCryptString.h"
#include "platform/FileStore.h"
#include "platform/PassphraseCipher.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"
#include "support/SecretServiceBed.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <optional>

using net::CAccountStore;

namespace {

// The registry moved into a temporary configuration folder, and a program
// folder for the settings, for the life of the object.
class Isolated {
  public:
    // Saves any existing XDG_CONFIG_HOME and points it at the temporary folder, so the store file
    // lands there; config is built before this body runs, so its path exists. The destructor puts
    // the old value back, or unsets the variable when there was none.
    Isolated() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            saved_ = old;
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    }
    ~Isolated() {
        if (saved_)
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // The store file's path inside the temporary configuration folder, for tests that inspect or
    // overwrite the file itself.
    std::string StoreFile() const { return config.path() + "/D7overe/registry.ini"; }

    testsupport::TempFolder config;
    testsupport::ProgramFolder program;
    // No keyring unless a test starts one: the pass phrase protects the password.
    testsupport::NoSessionBus noKeyring;

  private:
    // Empty when the variable was unset at construction.
    std::optional<std::string> saved_;
};

using Buffer = std::array<char, CAccountStore::kValueCapacity>;

struct Read {
    int result;
    std::string text;
};

// Fills the buffer with 'x' first, so the check on its last byte shows the reader terminated the
// buffer rather than finding a zero already there; the text is taken up to the first zero byte.
Read ReadUser() {
    Buffer buffer;
    buffer.fill('x');
    int result = CAccountStore::ReadUserName(buffer.data(), buffer.size());
    EXPECT_EQ(buffer.back(), '\0');
    return {result, buffer.data()};
}

Read ReadPassword() {
    Buffer buffer;
    buffer.fill('x');
    int result = CAccountStore::ReadPassword(buffer.data(), buffer.size());
    EXPECT_EQ(buffer.back(), '\0');
    return {result, buffer.data()};
}

// Raw type and bytes of a value in the "account" section; an absent value reads as type 99 with
// data "?", which no expectation here matches.
platform::RegistryValue Stored(std::string_view name) {
    return platform::ReadRegistryValue("account", name).value_or(platform::RegistryValue{99, "?"});
}

// Writes a raw value of any type past CAccountStore, to plant old, damaged or foreign data.
void Put(std::string_view name, std::uint32_t type, std::string_view data) {
    ASSERT_TRUE(platform::WriteRegistryValue("account", name, type, data));
}

// The expected ciphertext: RC4 under the given pass phrase, as many bytes as the text.
std::string Rc4(std::string_view phrase, const std::string& text) {
    std::string out(text.size(), '\0');
    platform::PassphraseRc4(phrase, text.data(), text.size(), out.data());
    return out;
}

} // namespace

TEST(CAccountStore, NothingRememberedYet) {
    Isolated isolated;
    EXPECT_EQ(ReadUser().result, 0);
    EXPECT_EQ(ReadUser().text, "");
    EXPECT_EQ(ReadPassword().result, 0);
    EXPECT_EQ(ReadPassword().text, "");
    // Reading alone must not create the store file.
    EXPECT_FALSE(platform::FileExists(isolated.StoreFile()));
}

TEST(CAccountStore, RememberedCredentialsRoundTrip) {
    Isolated isolated;
    ASSERT_EQ(CAccountStore::WriteUserName("abc"), 1);
    ASSERT_EQ(CAccountStore::WritePassword("secret"), 1);
    EXPECT_EQ(Stored("kolt1").type, platform::REG_SZ);
    // The name is stored as text with its terminating zero: four bytes for "abc".
    EXPECT_EQ(Stored("kolt1").data, std::string("abc\0", 4));
    platform::RegistryValue password = Stored("kolt2");
    EXPECT_EQ(password.type, platform::REG_BINARY);
    // RC4 keyed with the MD5 of the default pass phrase, as long as the password.
    EXPECT_EQ(password.data, std::string("\x6a\x65\x7a\x41\x27\xb5"));
    EXPECT_EQ(ReadUser().result, 1);
    EXPECT_EQ(ReadUser().text, "abc");
    EXPECT_EQ(ReadPassword().result, 1);
    EXPECT_EQ(ReadPassword().text, "secret");

    const std::string chinese = platform::ToUtf8(u"玩家一号");
    // 127 bytes is the longest password kept; a later test shows 128 is refused.
    const std::string longest(127, 'p');
    // The UTF-8 of two Chinese characters (6 bytes), " p&=+%" (6) and 110 'q': 122 bytes, inside
    // the limit.
    const std::string mixed = platform::ToUtf8(u"密码 p&=+%") + std::string(110, 'q');
    for (const std::string& text : {chinese, longest, mixed}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(CAccountStore::WriteUserName(text.c_str()), 1);
        ASSERT_EQ(CAccountStore::WritePassword(text.c_str()), 1);
        EXPECT_EQ(ReadUser().text, text);
        EXPECT_EQ(ReadPassword().text, text);
        // The protected value is as long as the password and differs from it.
        EXPECT_EQ(Stored("kolt2").data.size(), text.size());
        EXPECT_NE(Stored("kolt2").data, text);
    }

    // The store file is readable and writable by its owner only (0600), and its folder is closed
    // to others (0700).
    struct stat info {};
    ASSERT_EQ(::stat(isolated.StoreFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((isolated.config.path() + "/D7overe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(CAccountStore, ForgettingLeavesEmptyValues) {
    Isolated isolated;
    CAccountStore::WriteUserName("abc");
    CAccountStore::WritePassword("secret");
    EXPECT_EQ(CAccountStore::WriteUserName(""), 1);
    EXPECT_EQ(CAccountStore::WritePassword(""), 1);
    EXPECT_EQ(Stored("kolt1").type, platform::REG_SZ);
    EXPECT_EQ(Stored("kolt1").data, std::string(1, '\0'));
    EXPECT_EQ(Stored("kolt2").type, platform::REG_BINARY);
    EXPECT_EQ(Stored("kolt2").data, "");
    // The single zero byte is a value of one byte: read, and empty.
    EXPECT_EQ(ReadUser().result, 1);
    EXPECT_EQ(ReadUser().text, "");
    // An empty binary password, unlike the name, reads as absent: result 0.
    EXPECT_EQ(ReadPassword().result, 0);
    EXPECT_EQ(ReadPassword().text, "");
}

TEST(CAccountStore, ClearPasswordIsReadAndReplacedByTheProtectedForm) {
    Isolated isolated;
    // A password left as plain text (REG_SZ) is still read; saving it again turns it into the RC4
    // form under the default phrase, and the plain text disappears from the file.
    Put("kolt2", platform::REG_SZ, "oldclear");
    EXPECT_EQ(ReadPassword().result, 1);
    EXPECT_EQ(ReadPassword().text, "oldclear");
    ASSERT_EQ(CAccountStore::WritePassword("oldclear"), 1);
    EXPECT_EQ(Stored("kolt2").type, platform::REG_BINARY);
    EXPECT_EQ(Stored("kolt2").data, Rc4("lanternquay", "oldclear"));
    EXPECT_EQ(platform::ReadWholeFile(isolated.StoreFile()).value().find("oldclear"),
              std::string::npos);
    EXPECT_EQ(ReadPassword().text, "oldclear");
}

TEST(CAccountStore, PassPhraseComesFromTheSettings) {
    Isolated isolated;
    // The [Information] passphrase setting replaces the default phrase.
    isolated.program.Write("setting.ini", "[Information]\npassphrase=harbourlight\n");
    ASSERT_EQ(CAccountStore::WritePassword("secret"), 1);
    EXPECT_EQ(Stored("kolt2").data, Rc4("harbourlight", "secret"));
    EXPECT_EQ(ReadPassword().text, "secret");
    // A reader with another phrase gets other bytes, never the password.
    isolated.program.Write("setting.ini", "");
    EXPECT_NE(ReadPassword().text, "secret");
}

TEST(CAccountStore, FailedProtectionForgetsThePasswordInsteadOfStoringItClear) {
    Isolated isolated;
    CAccountStore::WriteUserName("abc");
    ASSERT_EQ(CAccountStore::WritePassword("secret"), 1);
    struct Case {
        const char* name;
        std::string settings;
        std::string password;
    } cases[] = {
        {"empty pass phrase", "[Information]\npassphrase=\n", "topsecret"},
        {"password over 127 bytes", "", std::string(127, 'p') + "Q"},
    };
    // Each case first stores a good password under default settings, so a failing save is seen to
    // wipe an existing value, not just to skip writing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        isolated.program.Write("setting.ini", "");
        ASSERT_EQ(CAccountStore::WritePassword("secret"), 1);
        isolated.program.Write("setting.ini", c.settings);
        // A failed save returns 0 and leaves an empty binary value; the file must not hold the hex
        // text searched for below, and the password then reads as absent.
        EXPECT_EQ(CAccountStore::WritePassword(c.password.c_str()), 0);
        EXPECT_EQ(Stored("kolt2").type, platform::REG_BINARY);
        EXPECT_EQ(Stored("kolt2").data, "");
        EXPECT_EQ(platform::ReadWholeFile(isolated.StoreFile()).value().find("736563726574"),
                  std::string::npos);
        EXPECT_EQ(ReadPassword().result, 0);
    }
    // An over-long user name is forgotten rather than cut.
    EXPECT_EQ(CAccountStore::WriteUserName(std::string(128, 'u').c_str()), 0);
    EXPECT_EQ(Stored("kolt1").data, std::string(1, '\0'));
    // Null arguments are refused with 0 by both writers.
    EXPECT_EQ(CAccountStore::WriteUserName(nullptr), 0);
    EXPECT_EQ(CAccountStore::WritePassword(nullptr), 0);
}

// Each planted value goes into both names. Cases with rawLine replace the whole file with an
// "[account]" section and lines of the form name=type:hex, so the file parser meets odd and
// non-hex data, missing and overlarge types, and binary junk; every case must read as absent with
// empty text.
TEST(CAccountStore, DamagedOrForeignValuesReadAsAbsent) {
    Isolated isolated;
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string data;
        const char* rawLine; // written into the file instead when set
    } cases[] = {
        {"longer than the buffer", platform::REG_SZ, std::string(129, 'a') + '\0', nullptr},
        {"fills the buffer without a terminator", platform::REG_SZ, std::string(128, 'a'), nullptr},
        {"binary, fills the buffer without a terminator", platform::REG_BINARY,
         std::string(128, 'a'), nullptr},
        {"a number instead of text", 4, std::string("\x05\0\0\0", 4), nullptr},
        {"an empty binary value", platform::REG_BINARY, "", nullptr},
        {"odd hex", 0, "", "kolt1=1:616\nkolt2=1:616\n"},
        {"not hex", 0, "", "kolt1=1:zz00\nkolt2=3:zz\n"},
        {"no type", 0, "", "kolt1=616200\nkolt2=:6162\n"},
        {"type too large", 0, "", "kolt1=99999999999:6100\nkolt2=99999999999:61\n"},
        {"binary junk", 0, "", "\xff\xfe\x01[account\nkolt1\n=\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rawLine != nullptr) {
            ASSERT_TRUE(platform::WriteFileAtomically(isolated.StoreFile(),
                                                      std::string("[account]\n") + c.rawLine));
        } else {
            Put("kolt1", c.type, c.data);
            Put("kolt2", c.type, c.data);
        }
        EXPECT_EQ(ReadUser().result, 0);
        EXPECT_EQ(ReadUser().text, "");
        EXPECT_EQ(ReadPassword().result, 0);
        EXPECT_EQ(ReadPassword().text, "");
    }
    // A damaged store still takes new values.
    ASSERT_EQ(CAccountStore::WriteUserName("abc"), 1);
    ASSERT_EQ(CAccountStore::WritePassword("secret"), 1);
    EXPECT_EQ(ReadUser().text, "abc");
    EXPECT_EQ(ReadPassword().text, "secret");

    // A full buffer whose last byte is zero is read: 127 bytes of text.
    Put("kolt2", platform::REG_SZ, std::string(127, 'c') + '\0');
    EXPECT_EQ(ReadPassword().text, std::string(127, 'c'));
}

TEST(CAccountStore, UnusableBuffersAndStoresFailCleanly) {
    Isolated isolated;
    ASSERT_EQ(CAccountStore::WriteUserName("abc"), 1);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // A null buffer or a zero size returns 0 without writing, which the untouched 'x' at buffer[0]
    // confirms.
    EXPECT_EQ(CAccountStore::ReadUserName(nullptr, 128), 0);
    EXPECT_EQ(CAccountStore::ReadUserName(buffer, 0), 0);
    EXPECT_EQ(CAccountStore::ReadPassword(buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'x');
    // A small buffer cannot take the value: absent, and left empty.
    EXPECT_EQ(CAccountStore::ReadUserName(buffer, 3), 0);
    // "abc" needs four bytes with its zero, one more than the three given.
    EXPECT_EQ(std::string(buffer, 3), std::string(3, '\0'));

    // The configuration folder is a file: nothing can be created.
    testsupport::TempFolder other;
    other.Write("config", "not a folder");
    ::setenv("XDG_CONFIG_HOME", other.File("config").c_str(), 1);
    EXPECT_EQ(CAccountStore::WriteUserName("abc"), 0);
    EXPECT_EQ(CAccountStore::WritePassword("secret"), 0);
    EXPECT_EQ(ReadUser().result, 0);
    EXPECT_EQ(other.Read("config"), "not a folder");
}

// Encrypt writes the RC4 bytes and a zero after them; 11 is the length of the phrase.
TEST(CCryptString, EncryptsAndDecryptsWithinItsBuffers) {
    net::CCryptString crypt;
    ASSERT_EQ(crypt.usable(), 1);
    const char phrase[] = "lanternquay";
    const std::string plain = "secret password";
    std::array<char, 64> cipher{};
    ASSERT_EQ(crypt.Encrypt(cipher.data(), cipher.size(), plain.data(), plain.size(), phrase, 11),
              1);
    EXPECT_EQ(std::string(cipher.data(), plain.size()), Rc4("lanternquay", plain));
    EXPECT_EQ(cipher[plain.size()], '\0');

    // One buffer as input and output, and an output smaller than the text.
    std::array<char, 64> inPlace = cipher;
    // Decrypt accepts the same buffer as input and output; with an output capacity of 6 only the
    // first 6 plain bytes are written.
    ASSERT_EQ(crypt.Decrypt(inPlace.data(), 6, inPlace.data(), plain.size(), phrase, 11), 1);
    EXPECT_EQ(std::string(inPlace.data(), 6), "secret");

    std::string tooLong(net::CCryptString::kDecryptCapacity + 1, 'c');
    std::array<char, 8> out{};
    // Input one byte over kDecryptCapacity is refused, while 8,000 bytes into an 8-byte output is
    // accepted.
    EXPECT_EQ(crypt.Decrypt(out.data(), out.size(), tooLong.data(), tooLong.size(), phrase, 11), 0);
    EXPECT_EQ(crypt.Decrypt(out.data(), out.size(), tooLong.data(), 8000, phrase, 11), 1);
    // A zero phrase length or a null output both give 0.
    EXPECT_EQ(crypt.Encrypt(out.data(), out.size(), "abc", 3, phrase, 0), 0);
    EXPECT_EQ(crypt.Encrypt(nullptr, out.size(), "abc", 3, phrase, 11), 0);
}

// Skipped where no secret-service test bed can start. Without a keyring the password is protected
// by the pass phrase and kolt2key holds one zero byte; with the keyring the next save switches to
// a key kept there, marked by "keyring" in kolt2key.
TEST(CAccountStore, PasswordKeyLivesInTheKeyringAndAPassPhraseValueMovesThereAtTheNextSave) {
    if (const std::string why = testsupport::SecretServiceBed::Unavailable(); !why.empty())
        GTEST_SKIP() << "Skipped: " << why;
    Isolated isolated;
    // Saved where no keyring answered: under the pass phrase.
    ASSERT_EQ(CAccountStore::WritePassword("same-pw"), 1);
    ASSERT_EQ(Stored("kolt2").data, Rc4("lanternquay", "same-pw"));
    EXPECT_EQ(Stored("kolt2key").data, std::string(1, '\0'));

    std::string keyedValue;
    {
        testsupport::SecretServiceBed keyring;
        ASSERT_TRUE(keyring.running());
        // Read as it was, then stored again under the keyring's key.
        EXPECT_EQ(ReadPassword().text, "same-pw");
        ASSERT_EQ(CAccountStore::WritePassword("same-pw"), 1);
        EXPECT_EQ(Stored("kolt2key").data, std::string("keyring") + '\0');
        keyedValue = Stored("kolt2").data;
        // The keyring's key gives other bytes than the pass phrase, but the same length.
        EXPECT_NE(keyedValue, Rc4("lanternquay", "same-pw"));
        EXPECT_EQ(keyedValue.size(), std::string("same-pw").size());
        EXPECT_EQ(ReadPassword().text, "same-pw");
        // The key stays: the next save uses it again.
        ASSERT_EQ(CAccountStore::WritePassword("same-pw"), 1);
        // Equal bytes on the second save show the same key was reused, not made anew.
        EXPECT_EQ(Stored("kolt2").data, keyedValue);
        EXPECT_EQ(ReadPassword().text, "same-pw");
    }
    // The keyring gone (another machine, a copied file): the value does not
    // open with the pass phrase, and reads as nothing.
    const Read without = ReadPassword();
    EXPECT_EQ(without.result, 0);
    EXPECT_EQ(without.text, "");
}

TEST(CAccountStore, EachUsersKeyringMakesItsOwnKey) {
    if (const std::string why = testsupport::SecretServiceBed::Unavailable(); !why.empty())
        GTEST_SKIP() << "Skipped: " << why;
    Isolated isolated;
    // Each loop pass starts its own keyring test bed, standing for a separate user, and saves the
    // same password under it.
    std::string values[2];
    for (std::string& value : values) {
        testsupport::SecretServiceBed keyring;
        ASSERT_TRUE(keyring.running());
        ASSERT_EQ(CAccountStore::WritePassword("same-pw"), 1);
        value = Stored("kolt2").data;
    }
    // Equal passwords of two users give unequal values.
    EXPECT_NE(values[0], values[1]);
}
