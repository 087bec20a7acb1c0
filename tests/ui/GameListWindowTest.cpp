// The game list window driven as a user drives it: typing into the search
// field, reading the sorted matches, clicking a game.
#include "UiInput.h"
#include "UiWait.h"

#include "app/CMorvexApp.h"
#include "core/GameCatalogue.h"
#include "support/RecordingPresenter.h"
#include "support/ShippedFiles.h"
#include "support/TempFolder.h"
#include "ui/CGameList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using ui::CGameList;

namespace {

// The game list window in a program folder holding the shipped skin, over a
// catalogue of the test's own.
class GameListWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::CopySkin(folder);
        const char16_t* games[][2] = {
            {u"DXC", u"地下城与勇士"}, {u"CFHD", u"穿越火线高清"}, {u"CF", u"CF穿越火线"},
            {u"CYHX", u"穿越火线"},    {u"QQFC", u"QQ飞车"},       {u"MHXY", u"梦幻西游"},
            {u"CQSJ", u"传奇世界"},    {u"cfx", u"小写简称"},
        };
        std::size_t index = 0;
        for (const auto& game : games)
            catalogue->games[index++] = {game[0], game[1], u"1001"};
        // The list ends at the first game without a short name.
        catalogue->games[index + 1] = {u"CFZ", u"列表之后", u"1"};
        catalogue->gamesLoaded = true;
    }

    CGameList& Open() { return Open(*catalogue); }
    CGameList& Open(core::GameCatalogue& games) {
        windows.push_back(std::make_unique<CGameList>(nullptr, games));
        CGameList& window = *windows.back();
        window.OnInitDialog();
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return window;
    }

    static QLineEdit& Search(CGameList& window) {
        return *window.findChild<QLineEdit*>(QString::number(CGameList::kSearchEdit));
    }
    static QListWidget& Results(CGameList& window) {
        return *window.findChild<QListWidget*>(QString::number(CGameList::kResultList));
    }
    static QStringList Items(CGameList& window) {
        QStringList items;
        for (int row = 0; row < Results(window).count(); ++row)
            items << Results(window).item(row)->text();
        return items;
    }
    static void Type(CGameList& window, const QString& text) {
        uitest::TypeInto(Search(window), text);
    }
    static void ClearSearch(CGameList& window) {
        QLineEdit& edit = Search(window);
        edit.setFocus();
        edit.end(false);
        while (!edit.text().isEmpty())
            QTest::keyClick(&edit, Qt::Key_Backspace);
    }
    static void ClickItem(CGameList& window, int row) {
        QListWidget& list = Results(window);
        const QRect place = list.visualItemRect(list.item(row));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, place.center());
    }
    static bool Ended(CGameList& window) { return !window.isVisible(); }

    testsupport::ProgramFolder folder;
    testsupport::RecordingPresenter boxes;
    std::unique_ptr<core::GameCatalogue> catalogue = std::make_unique<core::GameCatalogue>();
    std::vector<std::unique_ptr<CGameList>> windows;
};

} // namespace

TEST_F(GameListWindowTest, OpensSkinnedWithAnEmptySearch) {
    CGameList& window = Open();
    EXPECT_EQ(window.size(), QSize(416, 189));
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window.mask().contains(QPoint(208, 94)));
    auto* close = window.findChild<QWidget*>(QStringLiteral("1056"));
    EXPECT_EQ(close->geometry(), QRect(384, 4, 26, 21));
    EXPECT_FALSE(close->toolTip().isEmpty());
    EXPECT_EQ(Search(window).geometry(), QRect(QPoint(89, 18), QPoint(259, 36)));
    EXPECT_EQ(Results(window).geometry(), QRect(QPoint(27, 63), QPoint(361, 162)));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_TRUE(Items(window).isEmpty());
    EXPECT_TRUE(uitest::WaitUntil([&] { return Search(window).hasFocus(); }));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(GameListWindowTest, TypedTextFindsGamesByTheBeginningOfEitherName) {
    struct Case {
        QString typed;
        std::u16string searchText;
        QStringList listed; // in the list's order: Chinese by pinyin, then Latin
    };
    const Case cases[] = {
        // Lower case typed, upper-case short names found; a game whose short
        // and full names both begin with the text is listed twice; "cfx" is
        // not upper case and never matches.
        {"cf", u"CF", {"穿越火线高清", "CF穿越火线", "CF穿越火线"}},
        {"c", u"C", {"穿越火线", "穿越火线高清", "传奇世界", "CF穿越火线", "CF穿越火线"}},
        {"Qq", u"QQ", {"QQ飞车", "QQ飞车"}},
        {"穿越", u"穿越", {"穿越火线", "穿越火线高清"}},
        {"cfhdx", u"CFHDX", {}},
        {"cfz", u"CFZ", {}}, // behind the end of the list
        {"地", u"地", {"地下城与勇士"}},
    };
    for (const Case& c : cases) {
        CGameList& window = Open();
        Type(window, c.typed);
        EXPECT_EQ(window.searchText(), c.searchText) << c.typed.toStdString();
        EXPECT_EQ(Items(window), c.listed) << c.typed.toStdString();
        EXPECT_EQ(Search(window).text(), c.typed); // the field keeps what was typed
        // The window selects the first match itself; that is not a choice.
        EXPECT_EQ(Results(window).currentRow(), c.listed.isEmpty() ? -1 : 0);
        EXPECT_FALSE(Ended(window)) << c.typed.toStdString();
        EXPECT_TRUE(window.chosenGame().empty());
        windows.clear();
    }
}

TEST_F(GameListWindowTest, EveryChangeOfTheTextSearchesAgainAndAnEmptyTextEmptiesTheList) {
    CGameList& window = Open();
    Type(window, QStringLiteral("c"));
    EXPECT_EQ(Items(window).size(), 5);
    Type(window, QStringLiteral("y"));
    EXPECT_EQ(Items(window), QStringList{QStringLiteral("穿越火线")});
    QTest::keyClick(&Search(window), Qt::Key_Backspace);
    EXPECT_EQ(Items(window).size(), 5);
    EXPECT_EQ(Results(window).currentRow(), 0);
    ClearSearch(window);
    EXPECT_TRUE(Items(window).isEmpty());
    EXPECT_EQ(Results(window).currentRow(), -1);
    EXPECT_TRUE(window.searchText().empty());
    EXPECT_FALSE(Ended(window));
}

TEST_F(GameListWindowTest, AClickOnAnyMatchEndsTheWindowWithThatGame) {
    const struct {
        int row;
        const char16_t* game;
    } cases[] = {{2, u"传奇世界"}, {0, u"穿越火线"}, {4, u"CF穿越火线"}};
    for (const auto& c : cases) {
        CGameList& window = Open();
        Type(window, QStringLiteral("c"));
        ClickItem(window, c.row); // row 0 is already selected: the click still chooses
        ASSERT_TRUE(Ended(window)) << c.row;
        EXPECT_EQ(window.result(), app::IDOK);
        EXPECT_EQ(window.chosenGame(), c.game);
        windows.clear();
    }
}

// Keys alone choose a game: Up and Down move the highlight (from the search
// field or in the list) without choosing, Enter chooses the highlighted game,
// also the only match; Escape closes the window without a game.
TEST_F(GameListWindowTest, KeysMoveTheHighlightAndEnterChooses) {
    const struct {
        const char* typed;
        bool inList;
        std::vector<Qt::Key> keys;
        const char16_t* game; // nullptr: ends without a game
    } cases[] = {
        // "cf" lists 穿越火线高清, CF穿越火线, CF穿越火线.
        {"cf", false, {Qt::Key_Enter}, u"穿越火线高清"},
        {"cf", false, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}, u"CF穿越火线"},
        {"cf", true, {Qt::Key_Down, Qt::Key_Return}, u"CF穿越火线"},
        {"cf", false, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, u"穿越火线高清"},
        {"dxc", false, {Qt::Key_Down, Qt::Key_Return}, u"地下城与勇士"}, // the only match
        {"cf", false, {Qt::Key_Down, Qt::Key_Escape}, nullptr},
        {"cf", true, {Qt::Key_Escape}, nullptr},
    };
    for (const auto& c : cases) {
        CGameList& window = Open();
        Type(window, QString::fromLatin1(c.typed));
        QWidget* target = &Search(window);
        if (c.inList) {
            Results(window).setFocus();
            target = &Results(window);
        }
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            ASSERT_FALSE(Ended(window)) << c.typed << " before key " << i;
            QTest::keyClick(target, c.keys[i]);
        }
        ASSERT_TRUE(Ended(window)) << c.typed;
        if (c.game == nullptr) {
            EXPECT_EQ(window.result(), app::IDCANCEL);
            EXPECT_TRUE(window.chosenGame().empty());
        } else {
            EXPECT_EQ(window.result(), app::IDOK);
            EXPECT_EQ(window.chosenGame(), c.game) << c.typed;
        }
        windows.clear();
    }
}

TEST_F(GameListWindowTest, CloseEndsWithoutAGame) {
    CGameList& window = Open();
    Type(window, QStringLiteral("cf"));
    auto* close = window.findChild<QAbstractButton*>(QStringLiteral("1056"));
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    ASSERT_TRUE(Ended(window));
    EXPECT_EQ(window.result(), app::IDCANCEL);
    EXPECT_TRUE(window.chosenGame().empty());
}

TEST_F(GameListWindowTest, LoadsTheCatalogueWhenTheMainWindowHasNot) {
    // No "glist.dat" in the current folder: the window says so and finds nothing.
    core::GameCatalogue unloaded;
    CGameList& missing = Open(unloaded);
    ASSERT_EQ(boxes.texts(), (std::vector<std::u16string>{u"程序文件加载错误请重新下载程序！\n"}));
    EXPECT_FALSE(unloaded.gamesLoaded);
    Type(missing, QStringLiteral("c"));
    EXPECT_TRUE(Items(missing).isEmpty());
    windows.clear();

    // With the shipped file the window loads it itself.
    fs::copy(D7_SOURCE_DIR "/res/glist.dat", folder.File("glist.dat"));
    CGameList& loaded = Open(unloaded);
    EXPECT_TRUE(unloaded.gamesLoaded);
    EXPECT_EQ(boxes.boxes().size(), 1u);
    Type(loaded, QStringLiteral("cyhx"));
    EXPECT_EQ(Items(loaded), QStringList{QStringLiteral("穿越火线")});
}

TEST_F(GameListWindowTest, RunsModallyAsTheMainWindowOpensIt) {
    QObject guard; // should a step fail, the window is closed rather than left waiting
    QTimer::singleShot(20000, &guard, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    auto drive = [&](const std::function<void(CGameList&)>& steps) {
        QTimer::singleShot(0, &guard, [steps] {
            ASSERT_TRUE(uitest::WaitUntil([] {
                return qobject_cast<CGameList*>(QApplication::activeModalWidget()) != nullptr;
            }));
            auto& window = *qobject_cast<CGameList*>(QApplication::activeModalWidget());
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
            steps(window);
        });
    };
    drive([](CGameList& window) {
        Type(window, QStringLiteral("mh"));
        ClickItem(window, 0);
    });
    EXPECT_EQ(CGameList::Run(nullptr, *catalogue), std::optional<std::u16string>(u"梦幻西游"));

    drive([](CGameList& window) {
        Type(window, QStringLiteral("mh"));
        auto* close = window.findChild<QAbstractButton*>(QStringLiteral("1056"));
        QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    });
    EXPECT_EQ(CGameList::Run(nullptr, *catalogue), std::nullopt);
}

// Renders the window as the user meets it; with D7_SCREENSHOT_DIR set the
// pictures are saved there as PNG for a person to look at.
TEST_F(GameListWindowTest, RendersEachState) {
    const char* saveTo = std::getenv("D7_SCREENSHOT_DIR");
    fs::copy(D7_SOURCE_DIR "/res/glist.dat", folder.File("glist.dat"));
    core::GameCatalogue shipped;
    CGameList& window = Open(shipped);
    auto shoot = [&](const char* name) {
        QApplication::processEvents();
        QImage shot = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shot.size(), QSize(416, 189)) << name;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (!window.mask().contains(QPoint(x, y)))
                    shot.setPixel(x, y, qRgba(0, 0, 0, 0));
        EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0) << name;
        EXPECT_LT(shot.pixelColor(208, 8).lightness(), 110) << name; // the banner
        if (saveTo != nullptr) {
            const QString file = QDir(QString::fromLocal8Bit(saveTo))
                                     .filePath(QStringLiteral("gamelist_%1.png").arg(name));
            EXPECT_TRUE(shot.save(file)) << name;
        }
    };
    shoot("1_open");
    Type(window, QStringLiteral("c"));
    shoot("2_typed_c");
    ClearSearch(window);
    Type(window, QStringLiteral("穿越"));
    shoot("3_typed_chinese");
}
