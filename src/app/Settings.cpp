#include "app/Settings.h"

#include "app/ProgramPaths.h"
#include "platform/FileStore.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"

#include <algorithm>

namespace app {
namespace {

std::size_t ReadInto(const std::string& path, std::u16string_view section, std::u16string_view key,
                     std::u16string_view defaultText, char16_t* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0)
        return 0;
    std::optional<std::u16string> value = platform::ReadProfileString(path, section, key);
    std::u16string text = platform::CutText(value ? *value : defaultText, capacity - 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return text.size();
}

} // namespace

std::string SettingsPath() {
    return ProgramFile(kSettingsFileName);
}

std::size_t ReadSetting(std::u16string_view section, std::u16string_view key,
                        std::u16string_view defaultText, char16_t* buffer, std::size_t capacity) {
    return ReadInto(SettingsPath(), section, key, defaultText, buffer, capacity);
}

std::u16string ReadSetting(std::u16string_view section, std::u16string_view key,
                           std::u16string_view defaultText, std::size_t capacity) {
    std::u16string buffer(std::max<std::size_t>(capacity, 1), u'\0');
    buffer.resize(ReadSetting(section, key, defaultText, buffer.data(), capacity));
    return buffer;
}

int ReadSettingInt(std::u16string_view section, std::u16string_view key, int defaultValue) {
    std::optional<std::u16string> value = platform::ReadProfileString(SettingsPath(), section, key);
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
    buffer[0] = u'\0';
    if (capacity > 1)
        buffer[1] = u'\0';
    std::u16string section(sectionPrefix);
    section += sectionSuffix;
    ReadInto(platform::NativePath(platform::ToUtf8(path_)), section, key, defaultText, buffer,
             capacity);
    return true;
}

} // namespace app
