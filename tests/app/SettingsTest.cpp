/*
 * Tests reading and writing settings in a temporary program folder, including how values are cut
 * to a buffer's capacity and how IniFile joins section names.
 */
#include "app/Settings.h"
#include "app/ProgramPaths.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace app;

TEST(Settings, FreshInstallationReadsDefaults) {
    testsupport::ProgramFolder folder;
    EXPECT_EQ(ReadSetting(kInformationSection, u"ipver", u"", kShortSettingCapacity), u"");
    EXPECT_EQ(ReadSetting(kInformationSection, u"version", u"", kShortSettingCapacity), u"");
    EXPECT_EQ(ReadSettingInt(kInformationSection, u"shortcut", 0), 0);
    IniFile ini(ProgramDir(), kSettingsFileName);
    char16_t buffer[128];
    for (const char16_t* window : {u"login", u"main", u"ip", u"game"}) {
        for (const char16_t* key : {u"background", u"mask"}) {
            // With no settings file, Get still succeeds and hands back the default.
            ASSERT_TRUE(ini.Get(buffer, 128, window, u"_win", key, u"image\\background.bmp"));
            EXPECT_EQ(std::u16string(buffer), u"image\\background.bmp");
        }
    }
}

TEST(Settings, WrittenValueIsSeenByTheNextReadAndFileLivesInProgramFolder) {
    testsupport::ProgramFolder folder;
    EXPECT_EQ(SettingsPath(), folder.File("setting.ini"));
    WriteSetting(kInformationSection, u"shortcut", u"1");
    EXPECT_EQ(ReadSettingInt(kInformationSection, u"shortcut", 0), 1);
    WriteSetting(kInformationSection, u"ipver", u"电信-2026");
    // Keys match whatever their case: IPVER finds the ipver just written, and the UTF-16 value
    // comes back intact.
    EXPECT_EQ(ReadSetting(kInformationSection, u"IPVER", u"", kShortSettingCapacity), u"电信-2026");
}

TEST(Settings, ValuesAreCutToCapacityMinusOne) {
    testsupport::ProgramFolder folder;
    const std::u16string forty(40, u'7');
    WriteSetting(kInformationSection, u"version", forty);
    // Keeping 31 characters means kShortSettingCapacity is 32 under the capacity-minus-one rule.
    EXPECT_EQ(ReadSetting(kInformationSection, u"version", u"", kShortSettingCapacity),
              forty.substr(0, 31));

    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    // The count of characters copied is returned, and buffer[3], which held x before, now ends the
    // string.
    EXPECT_EQ(ReadSetting(kInformationSection, u"version", u"", buffer, 4), 3u);
    EXPECT_EQ(std::u16string(buffer), u"777");
    EXPECT_EQ(ReadSetting(kInformationSection, u"version", u"", buffer, 0), 0u);
    // A missing key copies the default, cut the same way, so default becomes def.
    EXPECT_EQ(ReadSetting(kInformationSection, u"missing", u"default", buffer, 4), 3u);
    EXPECT_EQ(std::u16string(buffer), u"def");
}

TEST(Settings, IntegerReadsLeadingDigitsOnly) {
    testsupport::ProgramFolder folder;
    struct Case {
        const char16_t* stored;
        int value;
    } cases[] = {{u"1", 1}, {u"yes", 0}, {u"12abc", 12}, {u"", 0}, {u" -3", -3}};
    for (const Case& c : cases) {
        WriteSetting(kInformationSection, u"shortcut", c.stored);
        EXPECT_EQ(ReadSettingInt(kInformationSection, u"shortcut", 5), c.value);
    }
    EXPECT_EQ(ReadSettingInt(kInformationSection, u"absent", 5), 5);
}

TEST(Settings, IniFileJoinsSectionAndRefusesMissingBuffer) {
    testsupport::ProgramFolder folder;
    // Section names match regardless of case: the file's LOGIN_BUTTONS is found as login plus
    // _buttons.
    folder.Write("setting.ini",
                 "[LOGIN_BUTTONS]\nidc_button_login=image\\login.bmp,4,1,2,3,4,登录\n");
    IniFile ini(ProgramDir(), kSettingsFileName);
    char16_t buffer[128] = {u'x', u'y', u'z'};
    // A null buffer or zero capacity makes Get return false without writing to the buffer.
    EXPECT_FALSE(ini.Get(nullptr, 128, u"login", u"_buttons", u"IDC_BUTTON_LOGIN", u""));
    EXPECT_FALSE(ini.Get(buffer, 0, u"login", u"_buttons", u"IDC_BUTTON_LOGIN", u""));
    EXPECT_EQ(buffer[0], u'x'); // untouched
    ASSERT_TRUE(ini.Get(buffer, 128, u"login", u"_buttons", u"IDC_BUTTON_LOGIN", u""));
    EXPECT_EQ(std::u16string(buffer), u"image\\login.bmp,4,1,2,3,4,登录");
    // An absent key with an empty default still succeeds, giving an empty string.
    ASSERT_TRUE(ini.Get(buffer, 128, u"login", u"_buttons", u"IDC_BUTTON_CLOSE", u""));
    EXPECT_EQ(std::u16string(buffer), u"");
}
