/*
 * Finds the user's desktop folder and writes a launcher file into it. DesktopFolder reads
 * user-dirs.dirs under the config home, up to 64 KiB, and passes the text to
 * DesktopDirFromUserDirs; it falls back to $HOME/Desktop. WriteDesktopShortcut checks the link
 * name and the folder, builds the text with DesktopEntryText and stores it through
 * WriteFileAtomically with mode 0755. The Exec argument is escaped in two layers: it is quoted
 * first, and the whole quoted word then gets the value escaping.
 */
#include "platform/DesktopShortcut.h"

#include "platform/FileStore.h"
#include "platform/UserFolders.h"

#include <sys/stat.h>

#include <optional>

namespace platform {
namespace {

constexpr std::string_view kDesktopKey = "XDG_DESKTOP_DIR";
constexpr std::string_view kDefaultDesktop = "/Desktop";
constexpr std::string_view kUserDirsFile = "/user-dirs.dirs";
constexpr std::size_t kUserDirsMaxBytes = 64 * 1024;
// A launcher the desktop may start must be executable by its owner.
constexpr mode_t kLauncherMode = 0755;

// Strips spaces, tabs and carriage returns from both ends, so "  KEY=v\r" becomes "KEY=v". An
// all-blank line gives an empty view, which callers treat like an empty line.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A double-quoted shell word: the text between the quotes with its backslash
// escapes resolved; nothing when the quotes are missing.
bool Unquote(std::string_view word, std::string& out) {
    // A lone '"' has size 1 and fails here, so the opening and closing quote can never be the same
    // character.
    if (word.size() < 2 || word.front() != '"' || word.back() != '"')
        return false;
    out.clear();
    for (std::size_t i = 1; i + 1 < word.size(); ++i) {
        char c = word[i];
        if (c == '\\' && i + 2 < word.size())
            c = word[++i];
        out += c;
    }
    return true;
}

// A string value of a Desktop Entry: backslash and control characters escaped,
// a leading space kept as "\s".
std::string EscapeValue(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Only a space at index 0 becomes "\s", so " my app" is written as "\smy app".
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// One argument of an Exec key, quoted: '"', '`', '$' and '\' are escaped
// inside the quotes and '%' is doubled, before the value's own escaping.
std::string QuoteExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        // For /opt/a b$c this gives "/opt/a b\$c". EscapeValue then doubles the backslash, giving
        // Exec="/opt/a b\\$c". A value of 50% becomes 50%%.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace

std::string DesktopDirFromUserDirs(std::string_view userDirs, const std::string& home) {
    std::string result;
    // Goes through the text one line at a time. A last line without '\n' is still read, because
    // find returns npos and substr then takes the rest.
    while (!userDirs.empty()) {
        const std::size_t end = userDirs.find('\n');
        const std::string_view line = Trim(userDirs.substr(0, end));
        userDirs = end == std::string_view::npos ? std::string_view() : userDirs.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t equals = line.find('=');
        // A line counts only when its trimmed key is exactly XDG_DESKTOP_DIR. Lines without '='
        // and lines with other keys are skipped.
        if (equals == std::string_view::npos || Trim(line.substr(0, equals)) != kDesktopKey)
            continue;
        std::string value;
        // An unquoted value is skipped rather than read as a bare word.
        if (!Unquote(Trim(line.substr(equals + 1)), value))
            continue;
        // The file allows only paths under $HOME and absolute paths; the last
        // setting counts, as when the shell reads the file.
        for (std::string_view prefix : {std::string_view("$HOME"), std::string_view("${HOME}")}) {
            // The prefix must end the value or be followed by '/'. With home "/home/u",
            // "$HOME/Bureau" becomes "/home/u/Bureau" and "$HOME" becomes "/home/u". "$HOMEX/a" is
            // not expanded and then fails the absolute-path check.
            if (value.compare(0, prefix.size(), prefix) == 0 &&
                (value.size() == prefix.size() || value[prefix.size()] == '/')) {
                value = home + value.substr(prefix.size());
                break;
            }
        }
        // A value that still does not start with '/' leaves the earlier result in place.
        if (!value.empty() && value.front() == '/')
            result = value;
    }
    return result;
}

std::string DesktopFolder() {
    const std::string home = HomeFolder();
    // Without a home folder there is nothing to expand $HOME against and no fallback, so an empty
    // string reports the desktop as unknown.
    if (home.empty())
        return {};
    const std::string config = ConfigHome();
    // A missing or unreadable file, or one with no usable setting, falls through to $HOME/Desktop.
    // Text past 64 KiB is not read, so a setting beyond that point is not seen.
    if (std::optional<std::string> userDirs =
            ReadWholeFile(config + std::string(kUserDirsFile), kUserDirsMaxBytes)) {
        std::string desktop = DesktopDirFromUserDirs(*userDirs, home);
        if (!desktop.empty())
            return desktop;
    }
    return home + std::string(kDefaultDesktop);
}

std::string DesktopEntryText(std::string_view name, std::string_view program,
                             std::string_view workingDir) {
    // The Path key sets the folder the program starts in.
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + EscapeValue(name) + "\n";
    text += "Exec=" + EscapeValue(QuoteExecArgument(program)) + "\n";
    text += "Path=" + EscapeValue(workingDir) + "\n";
    return text;
}

bool WriteDesktopShortcut(const std::string& folder, std::string_view linkName,
                          std::string_view program, std::string_view workingDir) {
    // Leading separators are dropped first, so "/Game" becomes "Game". Any separator left after
    // that makes the name unusable.
    while (!linkName.empty() && (linkName.front() == '\\' || linkName.front() == '/'))
        linkName.remove_prefix(1);
    // A NUL would end the path early at the system call, so a name holding one is refused together
    // with "." and "..".
    if (linkName.empty() || linkName == "." || linkName == ".." ||
        linkName.find_first_of("/\\") != std::string_view::npos ||
        linkName.find('\0') != std::string_view::npos)
        return false;
    // Nothing here creates the folder, so it must already exist.
    if (folder.empty() || !IsFolder(folder))
        return false;
    // Name= receives the link name after its leading separators are dropped, so the shown name
    // matches the file name.
    return WriteFileAtomically(folder + "/" + std::string(linkName) + ".desktop",
                               DesktopEntryText(linkName, program, workingDir), kLauncherMode);
}

} // namespace platform
