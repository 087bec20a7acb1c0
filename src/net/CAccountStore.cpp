#include "net/CAccountStore.h"

#include "app/Settings.h"
#include "net/CCryptString.h"
#include "platform/KeyringKey.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"

#include <array>
#include <cstring>
#include <optional>

namespace net {
namespace {

// Reads `valueName` into the zero-filled `buffer` as the registry hands a value
// to a caller's buffer: a value longer than the buffer is not read, and one
// that fills the whole buffer without a terminating zero counts as absent.
std::optional<platform::RegistryValue> QueryInto(std::string_view valueName, char* buffer,
                                                 std::size_t capacity) {
    std::memset(buffer, 0, capacity);
    std::optional<platform::RegistryValue> value =
        platform::ReadRegistryValue(CAccountStore::kKeyName, valueName);
    if (!value || value->data.size() > capacity)
        return std::nullopt;
    std::memcpy(buffer, value->data.data(), value->data.size());
    if (value->data.size() == capacity && buffer[capacity - 1] != '\0') {
        std::memset(buffer, 0, capacity);
        return std::nullopt;
    }
    return value;
}

bool Store(std::string_view valueName, std::uint32_t type, std::string_view data) {
    return platform::WriteRegistryValue(CAccountStore::kKeyName, valueName, type, data);
}

// Length of a zero-terminated text, or kValueCapacity when it has no zero
// within the buffer size (too long to be remembered).
std::size_t BoundedLength(const char* text) {
    return ::strnlen(text, CAccountStore::kValueCapacity);
}

// Whether the stored password is under the keyring's key.
bool UnderKeyringKey() {
    std::optional<platform::RegistryValue> mark =
        platform::ReadRegistryValue(CAccountStore::kKeyName, CAccountStore::kPasswordKeyValue);
    return mark && mark->type == platform::REG_SZ &&
           std::string_view(mark->data.c_str()) == CAccountStore::kKeyringKeyMark;
}

} // namespace

std::string CAccountStore::PassPhrase() {
    return platform::ToUtf8(app::ReadSetting(app::kInformationSection, kPassPhraseSetting,
                                             kDefaultPassPhrase, kPassPhraseCapacity));
}

int CAccountStore::ReadUserName(char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0)
        return 0;
    std::optional<platform::RegistryValue> value = QueryInto(kUserNameValue, buffer, capacity);
    // The user name is text; a value of another type is not ours.
    if (!value || value->type != platform::REG_SZ) {
        std::memset(buffer, 0, capacity);
        return 0;
    }
    return value->data.empty() ? 0 : 1;
}

int CAccountStore::ReadPassword(char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0)
        return 0;
    std::optional<platform::RegistryValue> value = QueryInto(kPasswordValue, buffer, capacity);
    if (!value || value->data.empty()) {
        std::memset(buffer, 0, capacity);
        return 0;
    }
    if (value->type == platform::REG_SZ)
        return 1; // the clear form, used as read
    if (value->type != platform::REG_BINARY) {
        std::memset(buffer, 0, capacity);
        return 0;
    }
    std::string phrase;
    if (UnderKeyringKey()) {
        // Without the keyring that holds the key, the password is out of reach.
        std::optional<std::string> key = platform::KeyringKey::Find();
        if (!key) {
            std::memset(buffer, 0, capacity);
            return 0;
        }
        phrase = std::move(*key);
    } else {
        phrase = PassPhrase();
    }
    CCryptString crypt;
    if (crypt.Decrypt(buffer, capacity - 1, buffer, value->data.size(), phrase.data(),
                      phrase.size()) == 0) {
        std::memset(buffer, 0, capacity);
        return 0;
    }
    return 1;
}

int CAccountStore::WriteUserName(const char* userName) {
    if (userName == nullptr)
        return 0;
    std::size_t length = BoundedLength(userName);
    if (length >= kValueCapacity) {
        Store(kUserNameValue, platform::REG_SZ, std::string_view("", 1));
        return 0;
    }
    return Store(kUserNameValue, platform::REG_SZ, std::string_view(userName, length + 1)) ? 1 : 0;
}

int CAccountStore::WritePassword(const char* password) {
    if (password == nullptr)
        return 0;
    std::size_t length = BoundedLength(password);
    if (length == 0)
        return Store(kPasswordValue, platform::REG_BINARY, {}) ? 1 : 0;
    std::array<char, kValueCapacity> cipher{};
    std::optional<std::string> key = platform::KeyringKey::FindOrMake();
    std::string phrase = key ? *key : PassPhrase();
    CCryptString crypt;
    if (length >= kValueCapacity || crypt.usable() == 0 ||
        crypt.Encrypt(cipher.data(), cipher.size(), password, length, phrase.data(),
                      phrase.size()) == 0) {
        // Forget the password rather than keep an old one or store it readable.
        Store(kPasswordValue, platform::REG_BINARY, {});
        return 0;
    }
    const std::string_view mark = key ? kKeyringKeyMark : std::string_view();
    const bool stored =
        Store(kPasswordKeyValue, platform::REG_SZ, std::string(mark) + '\0') &&
        Store(kPasswordValue, platform::REG_BINARY, std::string_view(cipher.data(), length));
    return stored ? 1 : 0;
}

} // namespace net
