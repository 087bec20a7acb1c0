/*
 * Stores per-user registry values as lines of an INI file in the user's configuration folder, each
 * value written as "TYPE:HEX" through the profile-string reader and writer. Both reading and
 * writing first find the file's path from XDG_CONFIG_HOME, HOME or the password database, and
 * refuse key or value names the file's syntax could not hold. Writing also makes the folder chain
 * and the file with owner-only modes before the formatted text is handed to WriteProfileString.
 */
#include "platform/RegistryStore.h"

#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

constexpr char kStoreFolder[] = "D7overe";
constexpr char kStoreFile[] = "registry.ini";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// An XDG_CONFIG_HOME that is set is returned as it stands, without "/.config". A relative or unset
// HOME falls back to the password entry of the real user id. An empty result means no absolute
// home was found, and every caller then refuses to read or write.
std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored, as the XDG rules say.
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
        return {};
    return std::string(home) + "/.config";
}

std::string StoreFolder() {
    std::string home = ConfigHome();
    return home.empty() ? std::string() : home + "/" + kStoreFolder;
}

// Makes `folder` and any missing parent with mode 0700.
bool MakeFolders(const std::string& folder) {
    // Tries each prefix that ends before a slash, starting after the leading one. For
    // "/home/u/.config/D7overe" that is "/home", "/home/u", "/home/u/.config", and then the whole
    // path once find returns npos. A prefix that already exists is skipped, and EEXIST from mkdir
    // is accepted too.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        struct stat info {};
        if (::stat(part.c_str(), &info) != 0 && ::mkdir(part.c_str(), kFolderMode) != 0 &&
            errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // A last component that already exists as a file gets through the loop; this check refuses it.
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the file with mode 0600 when missing and takes group and other
// access away from an existing one, so that the atomic rewrite (which keeps the
// file's permission bits) never widens access.
bool PrepareStoreFile(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link. A read-only
    // descriptor is enough for fstat and fchmod.
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // 077 masks the group and other bits, so a file at 0640 becomes 0600, while one at 0600 or
    // 0400 is left as it is.
    if (ok && (info.st_mode & 077) != 0)
        ok = ::fchmod(fd, kFileMode) == 0;
    ::close(fd);
    return ok;
}

// A key or value name must stand on one line of the file and read back as itself.
bool IsUsableName(std::string_view name) {
    // Refuses what the [section] and name=value syntax gives a meaning to: brackets, '=', a
    // leading ';', blanks at either end, and control bytes such as line breaks. Bytes from 0x80 up
    // pass, so UTF-8 names are allowed.
    if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.front() == ';')
        return false;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '[' || c == ']' || c == '=')
            return false;
    }
    return true;
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

// "3:0aFF" gives type 3 and the bytes 0x0A 0xFF. "1:" gives type 1 with no data.
std::optional<RegistryValue> ParseRegistryValue(std::u16string_view text) {
    std::size_t colon = text.find(u':');
    // More than 10 type digits cannot fit 32 bits, and 10 digits cannot overflow the 64-bit sum.
    // "4294967296:" passes this test but is refused below.
    if (colon == 0 || colon == std::u16string_view::npos || colon > 10)
        return std::nullopt;
    RegistryValue value;
    std::uint64_t type = 0;
    for (char16_t c : text.substr(0, colon)) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        type = type * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    if (type > 0xFFFFFFFFu)
        return std::nullopt;
    value.type = static_cast<std::uint32_t>(type);
    std::u16string_view hex = text.substr(colon + 1);
    if (hex.size() % 2 != 0)
        return std::nullopt;
    value.data.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        value.data += static_cast<char>(high * 16 + low);
    }
    return value;
}

// Always writes lower-case digits, so byte 0xAB becomes "ab", and type 1 with that byte gives
// "1:ab".
std::u16string FormatRegistryValue(std::uint32_t type, std::string_view data) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string text = ToText(type) + u":";
    for (char c : data) {
        auto byte = static_cast<unsigned char>(c);
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

std::string RegistryStorePath() {
    std::string folder = StoreFolder();
    return folder.empty() ? std::string() : folder + "/" + kStoreFile;
}

std::optional<RegistryValue> ReadRegistryValue(std::string_view key, std::string_view valueName) {
    std::string path = RegistryStorePath();
    if (path.empty() || !IsUsableName(key) || !IsUsableName(valueName))
        return std::nullopt;
    std::optional<std::u16string> text =
        ReadProfileString(path, FromUtf8(key), FromUtf8(valueName));
    if (!text)
        return std::nullopt;
    return ParseRegistryValue(*text);
}

bool WriteRegistryValue(std::string_view key, std::string_view valueName, std::uint32_t type,
                        std::string_view data) {
    std::string folder = StoreFolder();
    if (folder.empty() || !IsUsableName(key) || !IsUsableName(valueName))
        return false;
    std::string path = folder + "/" + kStoreFile;
    // Folder and file get their modes before anything is written. A failure here returns false
    // before WriteProfileString is reached.
    if (!MakeFolders(folder) || !PrepareStoreFile(path))
        return false;
    return WriteProfileString(path, FromUtf8(key), FromUtf8(valueName),
                              FormatRegistryValue(type, data));
}

} // namespace platform
