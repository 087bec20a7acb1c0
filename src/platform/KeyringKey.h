#pragma once

#include <optional>
#include <string>

// A random key of this user's, kept in the desktop's Secret Service (the
// keyring that a desktop session unlocks at login), for the remembered
// password: a copy of the program's files alone does not open it.
namespace platform {

class KeyringKey {
  public:
    // The key, when a Secret Service answers and holds one.
    static std::optional<std::string> Find();
    // The key, made (32 random bytes, as hexadecimal text) and stored first
    // when there is none; empty when no Secret Service answers or it refused.
    static std::optional<std::string> FindOrMake();
};

} // namespace platform
