/*
 * Checks that the recent state of the main window survives a restart through user.dat. Saving
 * writes the selected game, then the other games, then "#", the last node's address and its name.
 * Every field ends in ";" and the text is written in the ANSI encoding. Restoring rebuilds the
 * game and node combos, the table's last node and its choice mode. It stays within bounds on
 * damaged or over-long files and shows a message only in one missing-file case.
 */
#include "core/RecentState.h"
#include "core/DataFile.h"
#include "platform/TextCodec.h"
#include "support/FakeMainWindow.h"
#include "support/RecordingPresenter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace core;
using testsupport::FakeMainWindow;

namespace {

// Reads user.dat back as the plain text it encodes, so expectations can be written as plain
// strings.
std::string Plain(testsupport::TempFolder& folder) {
    return Unscramble(folder.Read("user.dat"));
}

// Writes through the program's own data-file writer, so RestoreRecentState reads the content as a
// file it could have saved.
void WritePlain(const std::string& plain) {
    ASSERT_TRUE(WriteDataFile("user.dat", plain));
}

// With eight games and the third selected, only six are written: G2 first, then G0, G1, G3, G4 and
// G5. G6 and G7 are dropped. With nothing selected, the first field is empty.
TEST(RecentState, SaveWritesSelectedGameFirstThenTheOthersAndTheLastNode) {
    struct Case {
        const char* name;
        std::vector<std::u16string> items;
        int selected; // -1: nothing selected
        std::u16string expected;
    };
    const std::vector<std::u16string> eight = {u"G0", u"G1", u"G2", u"G3",
                                               u"G4", u"G5", u"G6", u"G7"};
    const Case cases[] = {
        {"the third item selected", eight, 2, u"G2;G0;G1;G3;G4;G5;#10.1.1.1;上海电信;"},
        {"nothing selected", {u"G0", u"G1"}, -1, u";G0;G1;#10.1.1.1;上海电信;"},
        {"first item selected", {u"G0"}, 0, u"G0;#10.1.1.1;上海电信;"},
        {"empty list", {}, -1, u";#10.1.1.1;上海电信;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ProgramFolder folder;
        FakeMainWindow window;
        window.gameCombo.items = c.items;
        window.gameCombo.Select(c.selected);
        NodeTable table;
        table.SetLastNode(u"10.1.1.1", u"上海电信");
        SaveRecentState(window, table);
        // The file holds the ANSI encoding of the text, not UTF-16.
        EXPECT_EQ(Plain(folder), platform::ToAnsi(c.expected));
    }
}

TEST(RecentState, RoundTripRestoresCombosAndLastNode) {
    testsupport::ProgramFolder folder;
    FakeMainWindow saved;
    saved.gameCombo.items = {u"地下城与勇士", u"QQ飞车", u"魔兽世界"};
    saved.gameCombo.Select(1);
    NodeTable table;
    table.SetLastNode(u"vpn7.example.test", u"广州电信7");
    SaveRecentState(saved, table);

    FakeMainWindow restored;
    NodeTable fresh;
    // Starting from NoNodeChoice makes the switch to LastNodeChoice visible.
    fresh.choiceMode = NoNodeChoice;
    RestoreRecentState(restored, fresh);
    EXPECT_EQ(restored.gameCombo.items,
              (std::vector<std::u16string>{u"QQ飞车", u"地下城与勇士", u"魔兽世界"}));
    EXPECT_EQ(restored.gameCombo.Text(), u"QQ飞车");
    EXPECT_EQ(restored.nodeCombo.items, std::vector<std::u16string>{u"广州电信7"});
    EXPECT_EQ(restored.nodeCombo.Text(), u"广州电信7");
    EXPECT_TRUE(restored.nodeCombo.enabled);
    EXPECT_EQ(fresh.lastNode(), (LastNode{u"vpn7.example.test", u"广州电信7"}));
    EXPECT_EQ(fresh.choiceMode, LastNodeChoice);
}

TEST(RecentState, EmptyGameAndEmptyLastNodeName) {
    testsupport::ProgramFolder folder;
    WritePlain(";G1;#10.0.0.1;;");
    FakeMainWindow window;
    NodeTable table;
    table.choiceMode = NoNodeChoice;
    RestoreRecentState(window, table);
    EXPECT_EQ(window.gameCombo.items, (std::vector<std::u16string>{u"", u"G1"}));
    // With no name to show, the node combo holds one disabled placeholder item. The address is
    // still stored, but the choice mode stays as it was.
    EXPECT_EQ(window.nodeCombo.items, std::vector<std::u16string>{u"正在检测最快网络节点......"});
    EXPECT_FALSE(window.nodeCombo.enabled);
    EXPECT_EQ(window.nodeCombo.selected, 0);
    EXPECT_EQ(table.choiceMode, NoNodeChoice);
    EXPECT_EQ(table.lastNode().address, u"10.0.0.1");
}

TEST(RecentState, MissingFileAsksForAGameOnlyForServiceCode19) {
    // With no user.dat, only service code 19 triggers the message box. The combos and the choice
    // mode are left as they were.
    for (std::int32_t code : {0, 19, -1}) {
        SCOPED_TRACE(code);
        testsupport::ProgramFolder folder;
        testsupport::RecordingPresenter boxes;
        FakeMainWindow window;
        window.serviceCode = code;
        NodeTable table;
        table.choiceMode = NoNodeChoice;
        RestoreRecentState(window, table);
        EXPECT_EQ(boxes.texts(), code == 19 ? std::vector<std::u16string>{u"请选择游戏后加速！\n"}
                                            : std::vector<std::u16string>{});
        EXPECT_TRUE(window.gameCombo.items.empty());
        EXPECT_TRUE(window.nodeCombo.items.empty());
        EXPECT_EQ(table.choiceMode, NoNodeChoice);
    }
}

// Each token is cut to 49 characters, and only the first 1999 bytes are read. Three 600-byte
// tokens with their separators take 1804 bytes, so all three are seen.
TEST(RecentState, DamagedOrOverLongFilesRestoreWhatFitsWithoutOverrunning) {
    struct Case {
        const char* name;
        std::string plain;
        std::vector<std::u16string> games;
        LastNode last;
        std::vector<std::u16string> nodeItems;
    };
    // Text with no ";" restores nothing. In "the file is read to 1999 bytes", the 1999 'y's fill
    // the whole read, so the fields after them are never reached.
    const std::string longToken(600, 'x'); // three fit in the 1999 bytes read
    const Case cases[] = {
        {"no separators at all", std::string(100000, 'z'), {}, {}, {}},
        {"over-long tokens are cut",
         longToken + ";#" + longToken + ";" + longToken + ";",
         {std::u16string(49, u'x')},
         {std::u16string(49, u'x'), std::u16string(49, u'x')},
         {std::u16string(49, u'x')}},
        {"text after the node name is ignored",
         "G;#a;n;more;#stuff;",
         {u"G"},
         {u"a", u"n"},
         {u"n"}},
        {"the file is read to 1999 bytes", std::string(1999, 'y') + ";G2;#a;n;", {}, {}, {}},
        {"zero bytes and stray hashes",
         std::string("G\0H;##a;", 8),
         {std::u16string(u"G\0H", 3)},
         {u"", u"a"},
         {u"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ProgramFolder folder;
        WritePlain(c.plain);
        FakeMainWindow window;
        NodeTable table;
        RestoreRecentState(window, table);
        EXPECT_EQ(window.gameCombo.items, c.games);
        EXPECT_EQ(table.lastNode(), c.last);
        EXPECT_EQ(window.nodeCombo.items, c.nodeItems);
    }
}

// A directory standing at user.dat makes the save fail. That failure shows no message box.
TEST(RecentState, UnwritableFileIsNotReportedAndLeavesNothingBehind) {
    testsupport::ProgramFolder folder;
    testsupport::RecordingPresenter boxes;
    std::filesystem::create_directory(folder.File("user.dat"));
    FakeMainWindow window;
    window.gameCombo.items = {u"G"};
    NodeTable table;
    SaveRecentState(window, table);
    EXPECT_TRUE(boxes.texts().empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("user.dat")));
    // The only entry left in the folder is that directory, so the failed save leaves no other file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

} // namespace
