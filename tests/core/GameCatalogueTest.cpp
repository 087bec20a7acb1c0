/*
 * Tests parsing and loading of the game catalogue, whose plain text is a run of space-separated
 * fields, four per game: short name, full name, a skipped field and code. ParseGameCatalogue fills
 * slots from index 0 without clearing them, cuts over-long fields by bytes without splitting a
 * double-byte character, and drops games past capacity. LoadGameCatalogue reads glist.dat from the
 * program folder; when the file is missing, it shows the caller's message and leaves the catalogue
 * as it was.
 */
#include "core/GameCatalogue.h"
#include "core/DataFile.h"
#include "platform/TextCodec.h"
#include "support/RecordingPresenter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace core;

namespace {

// Builds an entry in field order: short name, full name, code. The skipped third field has no
// place in it.
GameEntry Game(std::u16string shortName, std::u16string fullName, std::u16string code) {
    return {std::move(shortName), std::move(fullName), std::move(code)};
}

TEST(GameCatalogue, ParsesFieldsSeparatedByRunsOfSpaces) {
    struct Case {
        const char* name;
        std::string plain;
        std::vector<GameEntry> games;
    };
    // The full name goes in as ANSI bytes and must come back as the same UTF-16 text.
    const std::string gbkName = platform::ToAnsi(u"地下城与勇士");
    // In the line-break case the newline is not a separator, so 7\nB is one code. The second game
    // then takes Beta and y, puts 8 in the skipped slot and leaves its code empty.
    const Case cases[] = {
        {"one space each",
         "DXC " + gbkName + " 0 1001 CYHX x 0 1002 ",
         {Game(u"DXC", u"地下城与勇士", u"1001"), Game(u"CYHX", u"x", u"1002")}},
        {"runs of spaces count once",
         "A   Alpha  x    7   B Beta y 8 ",
         {Game(u"A", u"Alpha", u"7"), Game(u"B", u"Beta", u"8")}},
        {"a line break belongs to the next field",
         "A Alpha x 7\nB Beta y 8 ",
         {Game(u"A", u"Alpha", u"7\nB"), Game(u"Beta", u"y", u"")}},
        {"the last code without a space after it is lost",
         "A Alpha x 7 B Beta y 8",
         {Game(u"A", u"Alpha", u"7"), Game(u"B", u"Beta", u"")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameCatalogue catalogue;
        ParseGameCatalogue(c.plain, catalogue);
        ASSERT_EQ(catalogue.Count(), c.games.size());
        for (std::size_t i = 0; i < c.games.size(); ++i)
            EXPECT_EQ(catalogue.games[i], c.games[i]) << i;
    }
}

TEST(GameCatalogue, ReloadWritesFromTheStartAndKeepsWhatLiesBehind) {
    GameCatalogue catalogue;
    ParseGameCatalogue("A Alpha x 1 B Beta x 2 C Gamma x 3 ", catalogue);
    // E's code 5 has no space after it, so it is never stored; slot 1 keeps 2 and slot 2 is not
    // cleared.
    ParseGameCatalogue("D Delta x 4 E Eps x 5", catalogue); // ends inside the last code
    EXPECT_EQ(catalogue.games[0], Game(u"D", u"Delta", u"4"));
    EXPECT_EQ(catalogue.games[1], Game(u"E", u"Eps", u"2")); // the earlier code stays
    EXPECT_EQ(catalogue.games[2], Game(u"C", u"Gamma", u"3"));
}

TEST(GameCatalogue, OverLongFieldsAreCutAndGamesBeyondCapacityIgnored) {
    GameCatalogue catalogue;
    // The first game overflows every field limit, and the 2100 short games after it exceed
    // capacity.
    std::string plain =
        std::string(5000, 'S') + " " + std::string(5000, 'F') + " x " + std::string(300, '9') + " ";
    for (int i = 0; i < 2100; ++i)
        plain +=
            "G" + std::to_string(i) + " Name" + std::to_string(i) + " x " + std::to_string(i) + " ";
    ParseGameCatalogue(plain, catalogue);
    EXPECT_EQ(catalogue.games[0].shortName, std::u16string(GameEntry::kShortNameMax, u'S'));
    EXPECT_EQ(catalogue.games[0].fullName, std::u16string(GameEntry::kFullNameMax, u'F'));
    EXPECT_EQ(catalogue.games[0].code, std::u16string(GameEntry::kCodeMax, u'9'));
    EXPECT_EQ(catalogue.Count(), GameCatalogue::kGameCapacity);
    // With the long game in slot 0, G1998 fills the last slot, so G1999 and later games are
    // dropped.
    EXPECT_EQ(catalogue.games.back(), Game(u"G1998", u"Name1998", u"1998"));
}

TEST(GameCatalogue, DoubleByteCharacterAtTheFieldLimitIsNotSplit) {
    GameCatalogue catalogue;
    // 120 two-byte characters: the field limit of 199 bytes falls inside the 100th.
    std::u16string name;
    for (int i = 0; i < 120; ++i)
        name += u"游";
    ParseGameCatalogue("S " + platform::ToAnsi(name) + " x 1 ", catalogue);
    // 99 characters take 198 bytes. The 100th would need bytes 199 and 200, so it is dropped
    // whole, and parsing still finds the code after it.
    EXPECT_EQ(catalogue.games[0].fullName, name.substr(0, 99));
    EXPECT_EQ(catalogue.games[0].code, u"1");
}

TEST(GameCatalogue, MissingFileShowsTheCallersMessageAndKeepsTheCatalogue) {
    testsupport::ProgramFolder folder;
    testsupport::RecordingPresenter boxes;
    GameCatalogue catalogue;
    catalogue.games[0] = Game(u"K", u"Kept", u"1");
    LoadGameCatalogue(kGameCatalogueMainWindowMessage, catalogue);
    EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{u"程序文件G加载错误请重新下载程序！\n"});
    EXPECT_EQ(catalogue.games[0], Game(u"K", u"Kept", u"1"));
    EXPECT_FALSE(catalogue.gamesLoaded);
}

TEST(GameCatalogue, LoadsTheShippedCatalogue) {
    testsupport::ProgramFolder folder;
    testsupport::RecordingPresenter boxes;
    std::ifstream shipped(D7_SOURCE_DIR "/res/glist.dat", std::ios::binary);
    folder.Write("glist.dat", std::string(std::istreambuf_iterator<char>(shipped), {}));
    std::ifstream source(D7_SOURCE_DIR "/res/glist.txt");
    std::size_t lines = 0;
    // Each nonempty line of glist.txt is expected to become one game in the shipped glist.dat.
    for (std::string line; std::getline(source, line);)
        lines += line.empty() ? 0 : 1;

    GameCatalogue catalogue;
    LoadGameCatalogue(kGameCatalogueListWindowMessage, catalogue);
    EXPECT_TRUE(boxes.texts().empty());
    EXPECT_TRUE(catalogue.gamesLoaded);
    EXPECT_EQ(catalogue.Count(), lines);
    EXPECT_EQ(catalogue.games[0], Game(u"DXCYYS", u"地下城与勇士", u"1001"));
}

TEST(GameCatalogue, ScrambledFileRoundTrip) {
    testsupport::ProgramFolder folder;
    ASSERT_TRUE(WriteDataFile("glist.dat", platform::ToAnsi(u"QQFC QQ飞车 0 1007 ")));
    // The stored bytes must differ from the plain text, yet loading must recover the entry.
    EXPECT_NE(folder.Read("glist.dat"), platform::ToAnsi(u"QQFC QQ飞车 0 1007 "));
    GameCatalogue catalogue;
    LoadGameCatalogue(kGameCatalogueListWindowMessage, catalogue);
    EXPECT_EQ(catalogue.games[0], Game(u"QQFC", u"QQ飞车", u"1007"));
}

} // namespace
