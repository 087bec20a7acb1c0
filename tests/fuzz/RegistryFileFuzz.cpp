// The credential store's file (the registry stand-in): its two values read as
// the remembered credentials are read, a value written into any such file
// read back, and a stored password decrypted as the login window does.
#include "FuzzCheck.h"
#include "net/CAccountStore.h"
#include "net/CCryptString.h"
#include "platform/PrivateProfile.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

using namespace platform;

namespace {

const std::u16string kKey = FromUtf8(net::CAccountStore::kKeyName);
const std::u16string kUserName = FromUtf8(net::CAccountStore::kUserNameValue);
const std::u16string kPassword = FromUtf8(net::CAccountStore::kPasswordValue);

std::optional<RegistryValue> Read(std::string_view file, const std::u16string& name) {
    std::optional<std::u16string> text = FindProfileString(file, kKey, name);
    return text ? ParseRegistryValue(*text) : std::nullopt;
}

bool Same(const std::optional<RegistryValue>& a, const RegistryValue& b) {
    return a && a->type == b.type && a->data == b.data;
}

// The password as `CAccountStore::ReadPassword` decrypts it: through the
// 128-byte buffer, the result kept terminated.
void DecryptLikeTheStore(const RegistryValue& value) {
    constexpr std::size_t kCapacity = net::CAccountStore::kValueCapacity;
    // A value that does not fit, or fills the buffer without a terminator, is absent.
    if (value.type != REG_BINARY || value.data.empty() || value.data.size() > kCapacity ||
        (value.data.size() == kCapacity && value.data.back() != '\0'))
        return;
    std::array<char, kCapacity> buffer{};
    std::copy(value.data.begin(), value.data.end(), buffer.begin());
    const std::string phrase(net::CAccountStore::kDefaultPassPhrase.begin(),
                             net::CAccountStore::kDefaultPassPhrase.end());
    net::CCryptString crypt;
    if (crypt.Decrypt(buffer.data(), buffer.size() - 1, buffer.data(), value.data.size(),
                      phrase.data(), phrase.size()) == 1)
        FUZZ_CHECK(buffer.back() == '\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    RegistryValue stored;
    stored.type = input.ConsumeIntegral<std::uint32_t>();
    stored.data = input.ConsumeRandomLengthString(160);
    const bool toPassword = input.ConsumeBool();
    const std::string file = input.ConsumeRemainingBytesAsString();

    for (const std::u16string* name : {&kUserName, &kPassword}) {
        const std::optional<RegistryValue> value = Read(file, *name);
        if (!value)
            continue;
        // A value that reads is one the store could have written.
        FUZZ_CHECK(Same(ParseRegistryValue(FormatRegistryValue(value->type, value->data)), *value));
        DecryptLikeTheStore(*value);
    }

    const std::u16string& target = toPassword ? kPassword : kUserName;
    const std::u16string& other = toPassword ? kUserName : kPassword;
    const std::optional<RegistryValue> otherBefore = Read(file, other);
    const std::string written =
        SetProfileString(file, kKey, target, FormatRegistryValue(stored.type, stored.data));
    FUZZ_CHECK(Same(Read(written, target), stored));
    const std::optional<RegistryValue> otherAfter = Read(written, other);
    FUZZ_CHECK(otherBefore.has_value() == otherAfter.has_value());
    if (otherBefore)
        FUZZ_CHECK(Same(otherAfter, *otherBefore));
    return 0;
}
