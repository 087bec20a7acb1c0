#pragma once

#include <optional>
#include <string>
#include <string_view>

// Private-profile (INI) files: "[section]" lines open sections, "key=value" lines
// hold values. Section and key names compare without regard to ASCII letter
// case; blanks around names and values are ignored, and one pair of matching
// quotes around a value is removed. Lines that start with ';' are comments. The
// first of duplicate sections or keys wins. Files are UTF-8 text.
namespace platform {

// The value of `key` in `section`, or nothing when the file, section or key is
// missing.
std::optional<std::u16string>
ReadProfileString(const std::string& path, std::u16string_view section, std::u16string_view key);

// The same lookup in the bytes of a profile file.
std::optional<std::u16string>
FindProfileString(std::string_view fileBytes, std::u16string_view section, std::u16string_view key);

// Sets `key` in `section` to `value`: an existing key line is replaced in place,
// a new key goes after the last line of its section, a new section goes at the
// end of the file, and the file is created when missing. Every other line is
// kept byte for byte. A value is cut at its first line break. The file is replaced atomically;
// returns false, leaving it as it was, when that fails.
bool WriteProfileString(const std::string& path, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value);

// The bytes of a profile file after setting `key` as `WriteProfileString` does.
std::string SetProfileString(std::string_view fileBytes, std::u16string_view section,
                             std::u16string_view key, std::u16string_view value);

} // namespace platform
