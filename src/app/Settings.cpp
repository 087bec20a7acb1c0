/*
 * Reads and writes setting.ini through the platform profile routines: each read looks in the
 * written file, falls back to the shipped one when that is a different file, and is cut to the
 * caller's capacity; IniFile reads a single skin file the same way but without the fallback.
 */
#include "app/Settings.h"

#include "app/FileLocations.h"
#include "platform/FileStore.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"

#include <algorithm>

namespace app {
namespace {

// `text` cut to capacity - 1 units and terminated in `buffer`; its length.
std::size_t CopyCut(std::u16string_view text, char16_t* buffer, std::size_t capacity) {
    // Callers guarantee a capacity of at least 1, so capacity - 1 never wraps and the terminator
    // always fits: capacity 4 with "hello" copies "hel" and returns 3.
    const std::u16string cut = platform::CutText(text, capacity - 1);
    std::copy(cut.begin(), cut.end(), buffer);
    buffer[cut.size()] = u'\0';
    return cut.size();
}

std::size_t ReadInto(const std::string& path, std::u16string_view section, std::u16string_view key,
                     std::u16string_view defaultText, char16_t* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0)
        return 0;
    std::optional<std::u16string> value = platform::ReadProfileString(path, section, key);
    return CopyCut(value ? *value : defaultText, buffer, capacity);
}

// The value written at run time, else the shipped default; a single file when
// the program keeps its settings beside itself.
std::optional<std::u16string> LookUp(std::u16string_view section, std::u16string_view key) {
    const std::string written = SettingsPath();
    std::optional<std::u16string> value = platform::ReadProfileString(written, section, key);
    // When both names are the same file, the second read is skipped because it would find the same
    // missing key.
    if (!value && ShippedSettingsFile() != written)
        value = platform::ReadProfileString(ShippedSettingsFile(), section, key);
    return value;
}

} // namespace

std::string SettingsPath() {
    return WrittenSettingsFile();
}

std::size_t ReadSetting(std::u16string_view section, std::u16string_view key,
                        std::u16string_view defaultText, char16_t* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0)
        return 0;
    std::optional<std::u16string> value = LookUp(section, key);
    return CopyCut(value ? *value : defaultText, buffer, capacity);
}

std::u16string ReadSetting(std::u16string_view section, std::u16string_view key,
                           std::u16string_view defaultText, std::size_t capacity) {
    // At least one unit is allocated so data() is writable, yet the caller's capacity is passed
    // on: capacity 0 makes the call return 0 and the result empty.
    std::u16string buffer(std::max<std::size_t>(capacity, 1), u'\0');
    buffer.resize(ReadSetting(section, key, defaultText, buffer.data(), capacity));
    return buffer;
}

std::u16string ReadShippedSetting(std::u16string_view section, std::u16string_view key,
                                  std::size_t capacity) {
    if (capacity == 0)
        return {};
    std::optional<std::u16string> value =
        platform::ReadProfileString(ShippedSettingsFile(), section, key);
    // Reads only the shipped file, so a value written at run time never takes part.
    return value ? platform::CutText(*value, capacity - 1) : std::u16string();
}

int ReadSettingInt(std::u16string_view section, std::u16string_view key, int defaultValue) {
    std::optional<std::u16string> value = LookUp(section, key);
    // A present but non-numeric value gives 0, not defaultValue.
    return value ? platform::ParseLeadingInt(*value) : defaultValue;
}

void WriteSetting(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    platform::WriteProfileString(SettingsPath(), section, key, value);
}

IniFile::IniFile(std::u16string_view folder, std::u16string_view fileName) : path_(folder) {
    path_ += fileName;
}

bool IniFile::Get(char16_t* buffer, std::size_t capacity, std::u16string_view sectionPrefix,
                  std::u16string_view sectionSuffix, std::u16string_view key,
                  std::u16string_view defaultText) const {
    if (buffer == nullptr || capacity == 0)
        return false;
    // The first two units, as far as the capacity allows, are cleared before the read fills the
    // buffer.
    buffer[0] = u'\0';
    if (capacity > 1)
        buffer[1] = u'\0';
    std::u16string section(sectionPrefix);
    section += sectionSuffix;
    // Only the skin file is read, in the file system's form; a missing key gives defaultText, and
    // the copied length is dropped.
    ReadInto(platform::NativePath(platform::ToUtf8(path_)), section, key, defaultText, buffer,
             capacity);
    return true;
}

} // namespace app
