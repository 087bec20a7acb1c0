#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The remembered user name and password, kept in the per-user registry under
// the key "account": "kolt1" holds the user name (text, UTF-8 with its
// terminator), "kolt2" the encrypted password (binary, as long as the
// password, no terminator). The password is encrypted with a random key of
// the user's kept in the desktop's keyring (Secret Service), and "kolt2key"
// then says "keyring"; where no keyring answers, with the pass phrase setting
// as before, and "kolt2key" is empty. A password under the pass phrase (or a
// "kolt2" text value, a password in the clear from an older installation) is
// accepted when read and stored under the keyring's key at the next save.
//
// All strings are UTF-8 bytes; each value passes through a buffer of
// `kValueCapacity` bytes, so a text holds at most 127 bytes.
namespace net {

class CAccountStore {
  public:
    static constexpr std::size_t kValueCapacity = 128;
    static constexpr std::string_view kKeyName = "account";
    static constexpr std::string_view kUserNameValue = "kolt1";
    static constexpr std::string_view kPasswordValue = "kolt2";
    static constexpr std::string_view kPasswordKeyValue = "kolt2key";
    static constexpr std::string_view kKeyringKeyMark = "keyring";
    // The pass phrase is the setting "passphrase" of section "Information".
    static constexpr std::u16string_view kPassPhraseSetting = u"passphrase";
    static constexpr std::u16string_view kDefaultPassPhrase = u"lanternquay";
    static constexpr std::size_t kPassPhraseCapacity = 128;

    // Zero-fill `buffer` and read the value into it, always terminated. 1 when
    // a value of at least one byte was read (and, for an encrypted password,
    // decrypted); 0 otherwise, the buffer then empty. A missing buffer or a
    // zero capacity gives 0 and touches nothing.
    static int ReadUserName(char* buffer, std::size_t capacity);
    static int ReadPassword(char* buffer, std::size_t capacity);

    // Store a zero-terminated text; the empty text forgets the value. 1 when
    // written. A text of more than 127 bytes is not remembered: the value is
    // forgotten instead and the result is 0. A password that cannot be
    // encrypted is forgotten too (result 0); it is never stored in the clear.
    static int WriteUserName(const char* userName);
    static int WritePassword(const char* password);

    // The pass phrase bytes from the settings (UTF-8).
    static std::string PassPhrase();
};

} // namespace net
