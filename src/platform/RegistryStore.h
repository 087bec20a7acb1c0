#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The per-user registry: named keys holding named values, each value kept with
// its type and its exact bytes. It lives in one file, "registry.ini", in the
// folder "D7overe" of the user's configuration folder ($XDG_CONFIG_HOME, or
// ~/.config when that is not set). The folder is made with mode 0700, the file
// with mode 0600, and every change replaces the file atomically.
//
// In the file each key is a section and each value a line
// "name=TYPE:HEX", TYPE being the value's type number and HEX its bytes, two
// hexadecimal digits a byte. Names compare without regard to ASCII case.
namespace platform {

// Value types, numbered as the program's stored data has always numbered them.
inline constexpr std::uint32_t REG_SZ = 1;     // text; the bytes are whatever was written
inline constexpr std::uint32_t REG_BINARY = 3; // raw bytes

struct RegistryValue {
    std::uint32_t type = 0;
    std::string data;
};

// The store's file.
std::string RegistryStorePath();

// A value as its line in the file holds it ("TYPE:HEX"), and back; nothing for
// a damaged line.
std::u16string FormatRegistryValue(std::uint32_t type, std::string_view data);
std::optional<RegistryValue> ParseRegistryValue(std::u16string_view text);

// The value `valueName` of `key`, or nothing when the store, the key or the
// value is missing, or the value's line is damaged.
std::optional<RegistryValue> ReadRegistryValue(std::string_view key, std::string_view valueName);

// Creates the key when missing and sets the value. False, leaving the store as
// it was, when a name is unusable or the file cannot be written.
bool WriteRegistryValue(std::string_view key, std::string_view valueName, std::uint32_t type,
                        std::string_view data);

} // namespace platform
