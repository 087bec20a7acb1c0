/*
 * Checks how the desktop folder is found and how a launcher is written there.
 * DesktopDirFromUserDirs reads the desktop line of a user-dirs.dirs text, and DesktopFolder finds
 * that file through XDG_CONFIG_HOME or HOME, falling back to $HOME/Desktop. DesktopEntryText
 * builds the launcher text with its escaping, and WriteDesktopShortcut writes that text under the
 * given name into a folder that must already exist.
 */
#include "platform/DesktopShortcut.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace platform;

namespace {

using testsupport::ScopedEnv;

} // namespace

TEST(DesktopShortcut, UserDirsFileNamesTheDesktopAsXdgUserDirDoes) {
    struct Case {
        const char* text;
        const char* desktop;
    };
    // $HOME and ${HOME} expand to the given home, and the last matching line wins. A path that is
    // relative, unquoted or starts with an unknown variable such as $HOMEX gives an empty result.
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Desktop"},
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n",
         "/home/u/桌面"},
        {"XDG_DESKTOP_DIR=\"${HOME}/Schreibtisch\"", "/home/u/Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"/srv/desk top\"\n", "/srv/desk top"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", "/home/u/"}, // desktop switched off: the home folder
        {"XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"\n", "/home/u/a\"b"},
        {"XDG_DESKTOP_DIR=\"$HOME/one\"\nXDG_DESKTOP_DIR=\"$HOME/two\"\n", "/home/u/two"},
        {"XDG_DESKTOP_DIR=\"relative/desk\"\n", ""},
        {"XDG_DESKTOP_DIR=$HOME/Desktop\n", ""}, // unquoted: not the file's form
        {"XDG_DESKTOP_DIR=\"$HOMEX/Desktop\"\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopDirFromUserDirs(c.text, "/home/u"), c.desktop) << c.text;
}

TEST(DesktopShortcut, DesktopFolderFollowsTheConfigFolderAndFallsBackToHomeDesktop) {
    testsupport::TempFolder home;
    testsupport::TempFolder config;
    ScopedEnv homeEnv("HOME", home.path());
    {
        ScopedEnv configEnv("XDG_CONFIG_HOME", config.path());
        // The config folder holds no user-dirs.dirs yet, so the result falls back to
        // $HOME/Desktop.
        EXPECT_EQ(DesktopFolder(), home.path() + "/Desktop");
        config.Write("user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
        EXPECT_EQ(DesktopFolder(), home.path() + "/桌面");
    }
    // With XDG_CONFIG_HOME unset, the file is looked for under $HOME/.config.
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    std::filesystem::create_directories(home.File(".config"));
    home.Write(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/elsewhere\"\n");
    EXPECT_EQ(DesktopFolder(), "/elsewhere");
}

TEST(DesktopShortcut, EntryStartsTheProgramInItsFolderWhateverItsPathHolds) {
    EXPECT_EQ(DesktopEntryText("D7overe", "/opt/d7/D7overe", "/opt/d7/"),
              "[Desktop Entry]\nType=Application\nName=D7overe\nExec=\"/opt/d7/D7overe\"\n"
              "Path=/opt/d7/\n");
    // Reserved characters are escaped inside the quotes, then the backslashes
    // once more as the value's own escape; '%' is doubled.
    const std::string odd = DesktopEntryText("D7overe", "/o d/a\"b$c`d\\e%f", " /x\\y\n");
    // Tracing 'a"b': the quote becomes \" inside the quotes, then the backslash is doubled as the
    // value's escape, giving \\"; one backslash ends up as four; '%' becomes %%.
    EXPECT_NE(odd.find("Exec=\"/o d/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"\n"), std::string::npos)
        << odd;
    EXPECT_NE(odd.find("Path=\\s/x\\\\y\\n\n"), std::string::npos) << odd;
}

TEST(DesktopShortcut, WritesAnExecutableLauncherIntoAnExistingFolderOnly) {
    testsupport::TempFolder desktop;
    // The name's leading backslash is dropped, so the file is D7overe.desktop; the same holds for
    // the leading slash below.
    ASSERT_TRUE(WriteDesktopShortcut(desktop.path(), "\\D7overe", "/opt/d7/D7overe", "/opt/d7/"));
    EXPECT_EQ(desktop.Read("D7overe.desktop"),
              DesktopEntryText("D7overe", "/opt/d7/D7overe", "/opt/d7/"));
    struct stat info {};
    ASSERT_EQ(::stat(desktop.File("D7overe.desktop").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    // Written again: replaced.
    ASSERT_TRUE(WriteDesktopShortcut(desktop.path(), "/D7overe", "/new/D7overe", "/new/"));
    EXPECT_NE(desktop.Read("D7overe.desktop").find("Exec=\"/new/D7overe\""), std::string::npos);

    EXPECT_FALSE(WriteDesktopShortcut(desktop.File("missing"), "D7overe", "/p", "/"));
    EXPECT_FALSE(WriteDesktopShortcut("", "D7overe", "/p", "/"));
    // Names that are empty, only a separator, a parent-folder step, or a separator inside the name
    // are all refused.
    for (const char* name : {"", "\\", "..", "a/b", "\\..\\x", "a\\b"})
        EXPECT_FALSE(WriteDesktopShortcut(desktop.path(), name, "/p", "/")) << name;
    // A refused write does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(desktop.File("missing")));
}
