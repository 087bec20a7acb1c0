#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The settings file "setting.ini". Values written at run time go to
// `SettingsPath`; a key missing there is read from the shipped defaults, which
// are the same file when the program keeps its files beside itself
// (FileLocations.h). Every call goes to the files: a value written anywhere is
// seen by the next read everywhere.
namespace app {

inline constexpr std::u16string_view kSettingsFileName = u"setting.ini";
inline constexpr std::u16string_view kInformationSection = u"Information";
// Capacity callers give for "ipver" and "version".
inline constexpr std::size_t kShortSettingCapacity = 32;

std::string SettingsPath();

// Copies the value (or `defaultText` when the key is missing) into `buffer` of
// `capacity` units, cut to capacity - 1 and terminated. Returns the number of
// units copied; 0 for a missing buffer or zero capacity.
std::size_t ReadSetting(std::u16string_view section, std::u16string_view key,
                        std::u16string_view defaultText, char16_t* buffer, std::size_t capacity);
// The same read as a string of at most capacity - 1 units.
std::u16string ReadSetting(std::u16string_view section, std::u16string_view key,
                           std::u16string_view defaultText, std::size_t capacity);

// The shipped default alone, cut to capacity - 1 units (empty when missing):
// for values that the user's own settings must not override, such as the
// publisher trusted with updates.
std::u16string ReadShippedSetting(std::u16string_view section, std::u16string_view key,
                                  std::size_t capacity);

// The value read as a decimal integer (leading digits; none give 0), or
// `defaultValue` when the key is missing.
int ReadSettingInt(std::u16string_view section, std::u16string_view key, int defaultValue);

// Creates or replaces a value. Failures are not reported; the file is then
// left as it was.
void WriteSetting(std::u16string_view section, std::u16string_view key, std::u16string_view value);

// The skin layout reader: the file `folder` + `fileName`, with section names
// built from a window name and a suffix ("login" + "_buttons").
class IniFile {
  public:
    IniFile(std::u16string_view folder, std::u16string_view fileName);

    // Reads `key` of section prefix+suffix (or `defaultText`) into `buffer` as
    // `ReadSetting` does. False, touching nothing, for a missing buffer or a
    // zero capacity; otherwise true, whether or not the key exists.
    bool Get(char16_t* buffer, std::size_t capacity, std::u16string_view sectionPrefix,
             std::u16string_view sectionSuffix, std::u16string_view key,
             std::u16string_view defaultText) const;

    const std::u16string& path() const { return path_; }

  private:
    std::u16string path_;
};

} // namespace app
