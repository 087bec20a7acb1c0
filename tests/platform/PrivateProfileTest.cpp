/*
 * Tests reading and writing one key of an ini-style profile file in a temporary folder. Reads
 * match section and key names regardless of letter case, trim blanks, drop quotes and take the
 * first of any duplicates. Writes rewrite only the matching line or insert a new one, and keep the
 * file's other lines, line endings and byte-order mark. A write creates the file when it is
 * absent.
 */
#include "platform/PrivateProfile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
// Fixture whose Read(section, key) goes through ReadProfileString on setting.ini. The
// using-declaration keeps the folder's whole-file Read, which the new overload would otherwise
// hide.
struct ProfileFile : testsupport::TempFolder {
    std::string path = File("setting.ini");
    using TempFolder::Read;
    std::optional<std::u16string> Read(std::u16string_view section, std::u16string_view key) const {
        return ReadProfileString(path, section, key);
    }
};
} // namespace

TEST(PrivateProfile, ReadsIgnoringCaseBlanksQuotesAndComments) {
    ProfileFile file;
    file.Write("setting.ini", "; comment=1\r\n"
                              "[information]\r\n"
                              "  IPVER  =  20261216  \r\n"
                              "version=\"1.0.3\"\r\n"
                              "empty=\r\n"
                              "noequals\r\n"
                              "[login_buttons]\r\n"
                              "IDC_BUTTON_LOGIN=image\\login.bmp,4,10,20,60,24,登录\r\n");
    // Blanks around the key and the value are trimmed, and the quotes around "1.0.3" are removed.
    // An empty value reads as an empty string, unlike a line without an equals sign, which is no
    // key at all.
    EXPECT_EQ(file.Read(u"Information", u"ipver"), u"20261216");
    EXPECT_EQ(file.Read(u"INFORMATION", u"Version"), u"1.0.3");
    EXPECT_EQ(file.Read(u"Information", u"empty"), u"");
    EXPECT_EQ(file.Read(u"Information", u"noequals"), std::nullopt);
    EXPECT_EQ(file.Read(u"Information", u"IDC_BUTTON_LOGIN"),
              std::nullopt); // belongs to the next section
    EXPECT_EQ(file.Read(u"login_buttons", u"idc_button_login"),
              u"image\\login.bmp,4,10,20,60,24,登录");
    EXPECT_EQ(file.Read(u"Missing", u"ipver"), std::nullopt);
}

TEST(PrivateProfile, MissingFileReadsAsNothingAndFirstWriteCreatesIt) {
    ProfileFile file;
    // Reading creates nothing; the first write makes a file with the section header and "\n" line
    // ends.
    EXPECT_EQ(file.Read(u"Information", u"ipver"), std::nullopt);
    ASSERT_TRUE(WriteProfileString(file.path, u"Information", u"ipver", u"abc"));
    EXPECT_EQ(file.Read(u"Information", u"ipver"), u"abc");
    EXPECT_EQ(file.Read("setting.ini"), "[Information]\nipver=abc\n");
}

TEST(PrivateProfile, WriteUpdatesInPlaceAndKeepsEveryOtherLine) {
    ProfileFile file;
    const std::string before = "; keep me\r\n"
                               "[Information]\r\n"
                               "version=1.0\r\n"
                               "IPVER=old\r\n"
                               "\r\n"
                               "[main_win]\r\n"
                               "background=image\\main.bmp\r\n";
    file.Write("setting.ini", before);
    // The key line is rewritten with the spelling passed in, so "IPVER=old" becomes "ipver=new",
    // while the file's "\r\n" line end is kept.
    ASSERT_TRUE(WriteProfileString(file.path, u"information", u"ipver", u"new"));
    EXPECT_EQ(file.Read("setting.ini"), "; keep me\r\n"
                                        "[Information]\r\n"
                                        "version=1.0\r\n"
                                        "ipver=new\r\n"
                                        "\r\n"
                                        "[main_win]\r\n"
                                        "background=image\\main.bmp\r\n");
    // A new key goes after the last key of its section, a new section at the end.
    ASSERT_TRUE(WriteProfileString(file.path, u"Information", u"shortcut", u"1"));
    // A section found nowhere is appended after the last line, so "[extra]" here follows
    // "[main_win]".
    ASSERT_TRUE(WriteProfileString(file.path, u"extra", u"k", u"v"));
    EXPECT_EQ(file.Read("setting.ini"), "; keep me\r\n"
                                        "[Information]\r\n"
                                        "version=1.0\r\n"
                                        "ipver=new\r\n"
                                        "shortcut=1\r\n"
                                        "\r\n"
                                        "[main_win]\r\n"
                                        "background=image\\main.bmp\r\n"
                                        "[extra]\r\n"
                                        "k=v\r\n");
}

TEST(PrivateProfile, FileWithoutFinalLineBreakAndBomStillUpdates) {
    ProfileFile file;
    // The byte-order mark must not hide the first section header, and the missing final line break
    // is added before the new key.
    file.Write("setting.ini", "\xEF\xBB\xBF[Information]\nversion=1.0");
    EXPECT_EQ(file.Read(u"Information", u"version"), u"1.0");
    ASSERT_TRUE(WriteProfileString(file.path, u"Information", u"shortcut", u"1"));
    EXPECT_EQ(file.Read("setting.ini"), "\xEF\xBB\xBF[Information]\nversion=1.0\nshortcut=1\n");
}

TEST(PrivateProfile, FirstOfDuplicateSectionsAndKeysWins) {
    ProfileFile file;
    file.Write("setting.ini", "[A]\nk=1\nk=2\n[a]\nk=3\nj=4\n");
    EXPECT_EQ(file.Read(u"A", u"k"), u"1");
    EXPECT_EQ(file.Read(u"A", u"j"), std::nullopt);
    // Section "a" matches the first "[A]" and key "K" matches its first "k", so only that line
    // changes. "j" under the second "[a]" stays unreadable.
    ASSERT_TRUE(WriteProfileString(file.path, u"a", u"K", u"9"));
    EXPECT_EQ(file.Read("setting.ini"), "[A]\nK=9\nk=2\n[a]\nk=3\nj=4\n");
}

TEST(PrivateProfile, ValueFromOutsideCannotAddLines) {
    ProfileFile file;
    // A version tag from the service must not smuggle further keys into the file.
    ASSERT_TRUE(WriteProfileString(file.path, u"Information", u"ipver", u"tag\nversion=9.9"));
    // The value reads back only up to its line break, and no "version" key appears.
    EXPECT_EQ(file.Read(u"Information", u"ipver"), u"tag");
    EXPECT_EQ(file.Read(u"Information", u"version"), std::nullopt);
}
