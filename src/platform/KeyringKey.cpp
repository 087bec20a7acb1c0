/*
 * Keeps one random key in the Secret Service through libsecret's synchronous calls. Find looks up
 * the stored secret by its "purpose" attribute. FindOrMake returns that key when there is one.
 * Otherwise it makes 32 random bytes as 64 hex characters and stores them in the default
 * collection, returning the key only when storing succeeded. Each call drops the service
 * connection on return through a Disconnect object.
 */
#include "platform/KeyringKey.h"

#include <libsecret/secret.h>
#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

const SecretSchema* KeySchema() {
    // One string attribute, "purpose"; the entry with a null name ends the attribute list. Being
    // static, the schema outlives every returned pointer.
    static const SecretSchema schema = {
        "org.d7overe.Client.AccountKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

constexpr const char* kPurpose = "remembered-password";
constexpr const char* kLabel = "D7overe remembered password key";
constexpr std::size_t kKeyBytes = 32;

// libsecret keeps its connection to the service for the process; dropping it
// after each use lets a later call find the service of the session then current.
struct Disconnect {
    ~Disconnect() { secret_service_disconnect(); }
};

std::optional<std::string> MakeKey() {
    std::array<std::uint8_t, kKeyBytes> random{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked, so the loop continues from `filled`. An error or
    // a zero return gives no key at all.
    while (filled < random.size()) {
        const ssize_t got = ::getrandom(random.data() + filled, random.size() - filled, 0);
        if (got <= 0)
            return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    std::string hex;
    for (std::uint8_t byte : random) {
        char pair[3];
        // Two lowercase hex digits per byte, so 32 bytes become 64 characters; pair has room for
        // the terminating NUL.
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    // The raw bytes are cleared once the text copy exists.
    random.fill(0);
    return hex;
}

} // namespace

std::optional<std::string> KeyringKey::Find() {
    Disconnect disconnect;
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(KeySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    // The error is dropped, so a failed lookup and a missing key look the same to the caller.
    g_clear_error(&error);
    if (found == nullptr)
        return std::nullopt;
    std::string key = found;
    secret_password_free(found);
    // A stored empty value counts as none, so FindOrMake would make and store a new key.
    if (key.empty())
        return std::nullopt;
    return key;
}

std::optional<std::string> KeyringKey::FindOrMake() {
    if (std::optional<std::string> key = Find())
        return key;
    std::optional<std::string> key = MakeKey();
    if (!key)
        return std::nullopt;
    // Find has already disconnected on return, so storing starts a fresh connection.
    Disconnect disconnect;
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(KeySchema(), SECRET_COLLECTION_DEFAULT, kLabel, key->c_str(),
                                   nullptr, &error, "purpose", kPurpose, nullptr);
    g_clear_error(&error);
    // The key is returned only when it was stored, so a caller never uses a key that a later Find
    // would not return.
    if (!stored)
        return std::nullopt;
    return key;
}

} // namespace platform
