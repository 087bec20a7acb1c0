// The node list window driven as a user drives it: rows and their words,
// choosing, closing and refreshing, with the refresh's end coming back through
// the same worker-to-window path as in the program (and once over real ICMP in
// the simulated network).
#include "UiWait.h"

#include "app/CMorvexApp.h"
#include "core/LatencySurvey.h"
#include "core/SimulatedNetworkTest.h"
#include "core/Workers.h"
#include "platform/TextCodec.h"
#include "support/NamespaceSuites.h"
#include "support/RecordingPresenter.h"
#include "support/ShippedFiles.h"
#include "support/TempFolder.h"
#include "ui/CDailogIPList.h"
#include "ui/CSkinButton.h"
#include "ui/NodeListRefresh.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using ui::CDailogIPList;
using Record = ui::_MORVEX_SERVER_STRUCT_;

namespace {

constexpr int kSurveyWaitMs = 30000;

// The node list window in a program folder holding the shipped skin, over a
// node table of the test's own.
class NodeListWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::CopySkin(folder); }

    void TearDown() override {
        windows.clear();
        // No survey of this test may outlive its table.
        EXPECT_TRUE(uitest::WaitUntil([] { return core::RunningWorkers() == 0; }, kSurveyWaitMs));
        EXPECT_FALSE(ui::NodeListRefresh::Running());
    }

    // The window with the refresh survey recorded instead of run.
    CDailogIPList& Open() { return Open(RecordedSurveys()); }
    CDailogIPList::Services RecordedSurveys() {
        CDailogIPList::Services services;
        services.startRefreshSurvey = [this](std::shared_ptr<app::WindowLink> link,
                                             core::NodeTable& surveyed) {
            EXPECT_EQ(&surveyed, table.get());
            surveys.push_back(std::move(link));
        };
        return services;
    }
    CDailogIPList& Open(const CDailogIPList::Services& services) {
        windows.push_back(std::make_unique<CDailogIPList>(nullptr, *table, services));
        CDailogIPList& window = *windows.back();
        window.OnInitDialog();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return window;
    }

    // The six nodes most tests use; one of each kind of latency word.
    void AddNodes() {
        table->AddNode(u"电信一区", u"198.18.0.1", u"", u"", 35);
        table->AddNode(u"网通二区", u"198.18.0.2", u"", u"", 420);
        table->AddNode(u"香港节点", u"198.18.0.3", u"", u"", core::LatencyNoReply);
        table->AddNode(u"维护中", u"198.18.0.4", u"", u"", core::LatencyUnavailable);
        table->AddNode(u"移动三区", u"198.18.0.5", u"", u"", 601);
        table->AddNode(u"电信四区", u"198.18.0.6", u"", u"", 350);
    }

    static QTableWidget& List(CDailogIPList& window) {
        return *window.findChild<QTableWidget*>(QString::number(CDailogIPList::kNodeList));
    }
    static QLineEdit& RefreshText(CDailogIPList& window) {
        return *window.findChild<QLineEdit*>(QString::number(CDailogIPList::kRefreshText));
    }
    static QWidget& Control(CDailogIPList& window, int id) {
        return *window.findChild<QWidget*>(QString::number(id));
    }
    // Every row as "text|speed|status".
    static QStringList Rows(CDailogIPList& window) {
        QTableWidget& list = List(window);
        QStringList rows;
        for (int row = 0; row < list.rowCount(); ++row)
            rows << list.item(row, 0)->text() + '|' + list.item(row, 1)->text() + '|' +
                        list.item(row, 2)->text();
        return rows;
    }
    static void Click(CDailogIPList& window, int id) {
        auto* button = window.findChild<QAbstractButton*>(QString::number(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    static void ClickRow(CDailogIPList& window, int row) {
        QTableWidget& list = List(window);
        list.scrollToItem(list.item(row, 0));
        const QRect cell = list.visualItemRect(list.item(row, 1));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    }
    static bool Ended(CDailogIPList& window) { return !window.isVisible(); }

    // What a refresh survey does to the table: new latencies, then the ranking.
    void Resurvey(const std::vector<int>& latencies) {
        std::vector<core::DistinctAddress> measured = table->DistinctAddresses();
        for (std::size_t i = 0; i < measured.size(); ++i)
            measured[i].latency = latencies.at(i);
        table->StoreSurveyLatencies(measured, core::NodeTable::AfterStore::RankNodes);
    }

    testsupport::ProgramFolder folder;
    testsupport::RecordingPresenter boxes;
    std::unique_ptr<core::NodeTable> table = std::make_unique<core::NodeTable>();
    std::vector<std::shared_ptr<app::WindowLink>> surveys;
    std::vector<std::unique_ptr<CDailogIPList>> windows;
};

} // namespace

TEST_F(NodeListWindowTest, ShowsEveryNodeWithItsWordsBehindTheLastConnectionsRow) {
    AddNodes();
    table->AddNode(u"", u"198.18.0.7", u"", u"", 40); // the rows end at the first nameless node
    table->AddNode(u"不显示", u"198.18.0.8", u"", u"", 40);
    table->SetLastNode(u"10.9.9.9", u"维护中");
    CDailogIPList& window = Open();

    // Skinned: template size, outline, buttons where setting.ini puts them.
    EXPECT_EQ(window.size(), QSize(465, 281));
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window.mask().contains(QPoint(232, 135)));
    EXPECT_EQ(Control(window, 1036).geometry(), QRect(433, 3, 26, 21));
    EXPECT_EQ(Control(window, 1043).geometry(), QRect(187, 254, 90, 20));
    // The OK button sits clear of the window's bottom edge and its rounded corners.
    EXPECT_LE(Control(window, 1043).geometry().bottom() + 6, window.height() - 1);
    EXPECT_EQ(Control(window, 1046).geometry(), QRect(355, 4, 72, 19));
    EXPECT_FALSE(Control(window, 1036).toolTip().isEmpty());
    EXPECT_FALSE(RefreshText(window).isVisible());

    // Four columns whose widths are parts of the list's client width: the
    // words, then the measured milliseconds.
    QTableWidget& list = List(window);
    EXPECT_EQ(list.geometry(), QRect(14, 29, 429, 220));
    ASSERT_EQ(list.columnCount(), 4);
    const int clientWidth = list.contentsRect().width();
    const char* headers[] = {"服务器名", "连接速度", "服务状态", "延迟"};
    const double factors[] = {0.46, 0.15, 0.18, 0.17};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(list.horizontalHeaderItem(column)->text(), QString::fromUtf8(headers[column]));
        EXPECT_EQ(list.columnWidth(column), static_cast<int>(clientWidth * factors[column]));
    }
    int used = 0;
    for (int column = 0; column < 4; ++column)
        used += list.columnWidth(column);
    EXPECT_LE(used, list.viewport()->width()) << "no column runs off the list";
    EXPECT_TRUE(list.showGrid());
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);

    // The last connection first (its node's latency and status), then the
    // table in its order; 350 is still fast, 1000 slow and unavailable.
    EXPECT_EQ(Rows(window),
              (QStringList{"上次连接线路：维护中|慢|无法连接", "电信一区|快|可连接",
                           "网通二区|中|可连接", "香港节点|防PING|可连接", "维护中|慢|无法连接",
                           "移动三区|慢|可连接", "电信四区|快|可连接"}));
    const std::vector<std::int32_t> rowNodes = {3, 0, 1, 2, 3, 4, 5};
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(window.RowNode(row), rowNodes[static_cast<std::size_t>(row)]) << row;

    // The records the rows carry.
    EXPECT_EQ(window.RowRecord(0), (Record{u"上次连接线路：维护中", u"10.9.9.9", u"", 0, 3,
                                           core::LatencyUnavailable, Record::kCannotConnect}));
    EXPECT_EQ(window.RowRecord(4), (Record{u"维护中", u"198.18.0.4", u"cn", 1, 3,
                                           core::LatencyUnavailable, Record::kCannotConnect}));
    EXPECT_EQ(window.RowRecord(2),
              (Record{u"网通二区", u"198.18.0.2", u"cn", 1, 1, 420, Record::kConnectable}));
    EXPECT_FALSE(window.refreshed());
    EXPECT_FALSE(window.refreshing());
}

TEST_F(NodeListWindowTest, EachRowChoosesItsOwnNodeWithOrWithoutTheLastConnectionsRow) {
    AddNodes();
    struct Case {
        const char16_t* lastName;
        std::vector<int> nodeOfRow;
    };
    const Case cases[] = {
        {u"网通二区", {1, 0, 1, 2, 3, 4, 5}},
        {u"不在列表", {0, 1, 2, 3, 4, 5}}, // no such node: no extra row
        {u"", {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        table->SetLastNode(u"198.18.0.2", c.lastName);
        for (std::size_t row = 0; row < c.nodeOfRow.size(); ++row) {
            CDailogIPList& window = Open();
            ASSERT_EQ(List(window).rowCount(), static_cast<int>(c.nodeOfRow.size()));
            ClickRow(window, static_cast<int>(row));
            Click(window, CDailogIPList::kChooseButton);
            ASSERT_TRUE(Ended(window));
            EXPECT_EQ(window.result(), app::IDOK);
            EXPECT_EQ(window.chosenNodeIndex(), c.nodeOfRow[row]) << "row " << row;
            windows.clear();
        }
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(NodeListWindowTest, ChoosingWithoutASelectionWarnsAndCloseEndsWithoutAChoice) {
    AddNodes();
    CDailogIPList& window = Open();
    Click(window, CDailogIPList::kChooseButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, u"请选择加速服务器!");
    EXPECT_EQ(boxes.boxes()[0].caption, u"警告");
    EXPECT_EQ(boxes.boxes()[0].icon, app::MessageIcon::Warning);
    EXPECT_FALSE(Ended(window));

    // A double click only selects: no editing, no choice.
    QTableWidget& list = List(window);
    const QRect cell = list.visualItemRect(list.item(2, 0));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    QApplication::processEvents();
    EXPECT_FALSE(Ended(window));
    EXPECT_EQ(list.item(2, 0)->text(), QStringLiteral("香港节点"));
    EXPECT_TRUE(list.findChildren<QLineEdit*>().isEmpty()); // no cell editor opened

    Click(window, CDailogIPList::kCloseButton);
    ASSERT_TRUE(Ended(window));
    EXPECT_EQ(window.result(), app::IDCANCEL);
    EXPECT_EQ(window.chosenNodeIndex(), 0);
    EXPECT_FALSE(window.refreshed());
    EXPECT_TRUE(surveys.empty());
}

TEST_F(NodeListWindowTest, LongNamesAreCutToTheRowsNinetyNineCharacters) {
    const std::u16string ninetyNine(99, u'甲');
    const std::u16string longer(150, u'乙');
    table->AddNode(ninetyNine, u"198.18.0.1", u"", u"", 20);
    table->AddNode(longer, u"198.18.0.2", u"", u"", 20);
    table->SetLastNode(u"198.18.0.1", ninetyNine);
    CDailogIPList& window = Open();
    ASSERT_EQ(List(window).rowCount(), 3);
    EXPECT_EQ(window.RowRecord(0).text, u"上次连接线路：" + std::u16string(92, u'甲'));
    EXPECT_EQ(window.RowRecord(1).text, ninetyNine);
    EXPECT_EQ(window.RowRecord(2).text, std::u16string(99, u'乙'));
    EXPECT_EQ(List(window).item(2, 0)->text().size(), 99);
    // The choice goes by node index, not by the cut text.
    ClickRow(window, 2);
    Click(window, CDailogIPList::kChooseButton);
    EXPECT_EQ(window.chosenNodeIndex(), 1);
}

TEST_F(NodeListWindowTest, RefreshDisablesTheListUntilTheSurveyReportsThenShowsTheNewOrder) {
    AddNodes();
    table->SetLastNode(u"198.18.0.1", u"电信一区");
    CDailogIPList& window = Open();
    ClickRow(window, 3);

    Click(window, CDailogIPList::kRefreshButton);
    ASSERT_EQ(surveys.size(), 1u);
    EXPECT_TRUE(window.refreshed());
    EXPECT_TRUE(window.refreshing());
    EXPECT_FALSE(List(window).isEnabled());
    EXPECT_FALSE(Control(window, CDailogIPList::kChooseButton).isEnabled());
    EXPECT_TRUE(RefreshText(window).isEnabled());
    EXPECT_EQ(RefreshText(window).text(), QStringLiteral("正在进行刷新PING值计算请稍后......"));
    EXPECT_FALSE(RefreshText(window).isVisible()); // the disabled list is the visible sign

    // Pressing refresh again while the survey runs starts no second survey, and
    // the choose button cannot pick a row whose node is being moved.
    Click(window, CDailogIPList::kRefreshButton);
    Click(window, CDailogIPList::kChooseButton);
    EXPECT_EQ(surveys.size(), 1u);
    EXPECT_FALSE(Ended(window));

    // The survey re-ranks the table on its thread and reports synchronously.
    bool listWasDisabledAtReport = false;
    uitest::RunOnWorker([&] {
        Resurvey({500, 30, 800, 12, 1000, 90});
        listWasDisabledAtReport = !List(window).isEnabled();
        surveys[0]->SendMessage(app::WM_REFRESH_DONE, 0, 0);
    });
    EXPECT_TRUE(listWasDisabledAtReport);
    EXPECT_FALSE(window.refreshing());
    EXPECT_TRUE(List(window).isEnabled());
    EXPECT_TRUE(Control(window, CDailogIPList::kChooseButton).isEnabled());
    EXPECT_FALSE(RefreshText(window).isEnabled());
    EXPECT_EQ(RefreshText(window).text(), QStringLiteral("PING值计算完成"));
    // The service's unavailable mark holds over the 12 ms answer: last.
    EXPECT_EQ(Rows(window),
              (QStringList{"上次连接线路：电信一区|中|可连接", "网通二区|快|可连接",
                           "电信四区|快|可连接", "电信一区|中|可连接", "香港节点|防PING|可连接",
                           "移动三区|慢|无法连接", "维护中|慢|无法连接"}));
    EXPECT_EQ(window.RowRecord(6), (Record{u"维护中", u"198.18.0.4", u"cn", 1, 5,
                                           core::LatencyUnavailable, Record::kCannotConnect}));
    // Each row now leads to its node in the new order.
    ClickRow(window, 5);
    Click(window, CDailogIPList::kChooseButton);
    ASSERT_TRUE(Ended(window));
    EXPECT_EQ(window.chosenNodeIndex(), 4);
    EXPECT_EQ(table->node(4).name, u"移动三区");
    EXPECT_TRUE(window.refreshed());
}

TEST_F(NodeListWindowTest, RefreshedStaysSetWhenTheWindowIsClosedAfterARefresh) {
    AddNodes();
    CDailogIPList& window = Open();
    Click(window, CDailogIPList::kRefreshButton);
    uitest::RunOnWorker([&] { surveys.at(0)->SendMessage(app::WM_REFRESH_DONE, 0, 0); });
    Click(window, CDailogIPList::kCloseButton);
    ASSERT_TRUE(Ended(window));
    EXPECT_EQ(window.result(), app::IDCANCEL);
    EXPECT_TRUE(window.refreshed());
}

TEST_F(NodeListWindowTest, ClosingDuringARefreshIsSafeAndTheNextWindowWaitsForThatSurvey) {
    AddNodes();
    CDailogIPList& first = Open();
    Click(first, CDailogIPList::kRefreshButton);
    ASSERT_EQ(surveys.size(), 1u);
    Click(first, CDailogIPList::kCloseButton);
    ASSERT_TRUE(Ended(first));
    EXPECT_EQ(first.result(), app::IDCANCEL);
    EXPECT_TRUE(first.refreshed()); // the main window saves the cache
    windows.clear();                // the window is gone; the survey is not

    // The next window opens while the survey still runs: its rows wait too.
    CDailogIPList& second = Open();
    EXPECT_TRUE(second.refreshing());
    EXPECT_FALSE(List(second).isEnabled());
    EXPECT_FALSE(second.refreshed());
    Click(second, CDailogIPList::kRefreshButton);
    EXPECT_EQ(surveys.size(), 1u); // still one survey
    Click(second, CDailogIPList::kCloseButton);
    windows.clear();

    // The survey ends with no window open: its message reaches nothing.
    uitest::RunOnWorker([&] {
        Resurvey({90, 30, 800, 12, 1000, 500});
        surveys[0]->SendMessage(app::WM_REFRESH_DONE, 0, 0);
        surveys[0]->SetControlText(CDailogIPList::kRefreshText, u"无人接收");
    });
    EXPECT_FALSE(ui::NodeListRefresh::Running());

    // A window opened now is idle, shows the new order, and can refresh again.
    CDailogIPList& third = Open();
    EXPECT_FALSE(third.refreshing());
    EXPECT_TRUE(List(third).isEnabled());
    EXPECT_EQ(List(third).item(0, 0)->text(), QStringLiteral("网通二区"));
    Click(third, CDailogIPList::kRefreshButton);
    EXPECT_EQ(surveys.size(), 2u);
    uitest::RunOnWorker([&] { surveys[1]->SendMessage(app::WM_REFRESH_DONE, 0, 0); });
    EXPECT_FALSE(third.refreshing());
}

TEST_F(NodeListWindowTest, AWindowOpenedDuringARefreshRedrawsWhenItEnds) {
    AddNodes();
    CDailogIPList& first = Open();
    Click(first, CDailogIPList::kRefreshButton);
    Click(first, CDailogIPList::kCloseButton);
    windows.clear();

    CDailogIPList& second = Open();
    ClickRow(second, 0);
    uitest::RunOnWorker([&] {
        Resurvey({90, 30, 800, 12, 1000, 500});
        surveys.at(0)->SendMessage(app::WM_REFRESH_DONE, 0, 0);
    });
    EXPECT_FALSE(second.refreshing());
    EXPECT_TRUE(List(second).isEnabled());
    EXPECT_TRUE(second.refreshed()); // the table was re-ranked while it was open
    EXPECT_EQ(List(second).item(0, 0)->text(), QStringLiteral("网通二区"));
    ClickRow(second, 0);
    Click(second, CDailogIPList::kChooseButton);
    EXPECT_EQ(second.chosenNodeIndex(), 0);
    EXPECT_EQ(table->node(0).name, u"网通二区");
}

TEST_F(NodeListWindowTest, RunsModallyAsTheMainWindowOpensIt) {
    AddNodes();
    app::MainWindowHandOver account;
    account.serviceCode = 19;
    account.serviceText = u"包月服务";

    // Should a step fail, the window is closed rather than left waiting.
    QObject guard;
    QTimer::singleShot(kSurveyWaitMs, &guard, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });

    // The user picks the fourth row and presses the choose button.
    bool driven = false;
    QTimer::singleShot(0, &guard, [&] {
        ASSERT_TRUE(uitest::WaitUntil([] {
            return qobject_cast<CDailogIPList*>(QApplication::activeModalWidget()) != nullptr;
        }));
        auto& window = *qobject_cast<CDailogIPList*>(QApplication::activeModalWidget());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        ClickRow(window, 3);
        Click(window, CDailogIPList::kChooseButton);
        driven = true;
    });
    const core::NodeListOutcome chosen =
        CDailogIPList::Run(nullptr, account, *table, RecordedSurveys());
    EXPECT_TRUE(driven);
    EXPECT_TRUE(chosen.accepted);
    EXPECT_EQ(chosen.nodeIndex, 3);
    EXPECT_FALSE(chosen.refreshRan);

    // The user refreshes, then closes without choosing.
    QTimer::singleShot(0, &guard, [&] {
        ASSERT_TRUE(uitest::WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        auto& window = *qobject_cast<CDailogIPList*>(QApplication::activeModalWidget());
        Click(window, CDailogIPList::kRefreshButton);
        uitest::RunOnWorker([&] { surveys.at(0)->SendMessage(app::WM_REFRESH_DONE, 0, 0); });
        Click(window, CDailogIPList::kCloseButton);
    });
    const core::NodeListOutcome closed =
        CDailogIPList::Run(nullptr, account, *table, RecordedSurveys());
    EXPECT_FALSE(closed.accepted);
    EXPECT_TRUE(closed.refreshRan);
}

// Renders the window in the states the user meets; with D7_SCREENSHOT_DIR set
// the pictures are saved there as PNG for a person to look at.
TEST_F(NodeListWindowTest, RendersEachState) {
    const char* saveTo = std::getenv("D7_SCREENSHOT_DIR");
    const char16_t* names[] = {u"电信一区 上海", u"电信二区 广州", u"网通一区 北京",
                               u"网通二区 天津", u"香港节点",      u"维护中",
                               u"移动一区 杭州", u"移动二区 成都", u"教育网 武汉",
                               u"台湾节点",      u"日本东京",      u"美国洛杉矶"};
    const int latencies[] = {35, 48, 420, 380, 800, 1000, 66, 610, 120, 250, 90, 720};
    for (int i = 0; i < 12; ++i) {
        const std::u16string address =
            u"198.18.0." + std::u16string(1, static_cast<char16_t>(u'1' + i % 9));
        table->AddNode(names[i], address, u"", u"", latencies[i]);
    }
    table->SetLastNode(u"198.18.0.2", u"电信二区 广州");
    CDailogIPList& window = Open();
    auto shoot = [&](const char* name) {
        QApplication::processEvents();
        QImage shot = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shot.size(), QSize(465, 281)) << name;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (!window.mask().contains(QPoint(x, y)))
                    shot.setPixel(x, y, qRgba(0, 0, 0, 0));
        EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0) << name;
        EXPECT_LT(shot.pixelColor(232, 12).lightness(), 110) << name; // the title bar
        if (saveTo != nullptr) {
            const QString file = QDir(QString::fromLocal8Bit(saveTo))
                                     .filePath(QStringLiteral("nodelist_%1.png").arg(name));
            EXPECT_TRUE(shot.save(file)) << name;
        }
    };
    shoot("1_open");
    ClickRow(window, 2);
    shoot("2_selected");
    Click(window, CDailogIPList::kRefreshButton);
    shoot("3_refreshing");
    uitest::RunOnWorker([&] {
        std::vector<core::DistinctAddress> measured = table->DistinctAddresses();
        const int fresh[] = {62, 31, 800, 355, 1000, 18, 640, 95, 240};
        for (std::size_t i = 0; i < measured.size(); ++i)
            measured[i].latency = fresh[i];
        table->StoreSurveyLatencies(measured, core::NodeTable::AfterStore::RankNodes);
        surveys.at(0)->SendMessage(app::WM_REFRESH_DONE, 0, 0);
    });
    shoot("4_refreshed");
}

namespace {

// The same window with the program's own refresh survey, timing nodes over
// real ICMP inside the simulated network.
class NodeListRefreshOverIcmpTest : public SimulatedNetworkTest {
  protected:
    std::vector<std::string> Nodes() const override {
        return {"198.18.0.1=400", "198.18.0.2=10", "198.18.0.3=silent", "198.18.0.4=40"};
    }
    void SetUp() override {
        SimulatedNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        testsupport::CopySkin(folder);
    }
    void TearDown() override {
        window.reset();
        EXPECT_TRUE(uitest::WaitUntil([] { return core::RunningWorkers() == 0; }, kSurveyWaitMs));
        SimulatedNetworkTest::TearDown();
    }
    // Opens the window over the table and presses its refresh button.
    void OpenAndRefresh() {
        window = std::make_unique<CDailogIPList>(nullptr, table);
        window->OnInitDialog();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto* refresh = window->findChild<QAbstractButton*>(QStringLiteral("1046"));
        QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    }

    testsupport::ProgramFolder folder;
    core::NodeTable table;
    std::unique_ptr<CDailogIPList> window;
};

} // namespace

D7_SUITE_MAKES_NAMESPACES(NodeListRefreshOverIcmpTest);

TEST_F(NodeListRefreshOverIcmpTest, RefreshTimesEveryNodeAndShowsTheFastestFirst) {
    // Latencies as an old cache left them, in the wrong order.
    table.AddNode(u"电信一区", u"198.18.0.1", u"", u"", 10);
    table.AddNode(u"电信二区", u"198.18.0.2", u"", u"", 500);
    table.AddNode(u"网通一区", u"198.18.0.3", u"", u"", 20);
    table.AddNode(u"网通二区", u"198.18.0.2", u"", u"", 600);
    table.AddNode(u"维护中", u"198.18.0.4", u"", u"", core::LatencyUnavailable);
    table.SetLastNode(u"198.18.0.1", u"电信一区");
    ASSERT_NO_FATAL_FAILURE(OpenAndRefresh());
    auto* list = window->findChild<QTableWidget*>(QStringLiteral("1003"));
    EXPECT_FALSE(list->isEnabled());
    ASSERT_TRUE(uitest::WaitUntil([&] { return !window->refreshing(); }, kSurveyWaitMs));
    EXPECT_TRUE(list->isEnabled());
    EXPECT_TRUE(window->refreshed());

    QStringList rows;
    for (int row = 0; row < list->rowCount(); ++row)
        rows << list->item(row, 0)->text() + '|' + list->item(row, 1)->text() + '|' +
                    list->item(row, 2)->text();
    // The node the service marks unavailable answers pings, yet keeps its mark and goes last.
    EXPECT_EQ(rows, (QStringList{"上次连接线路：电信一区|中|可连接", "电信二区|快|可连接",
                                 "网通二区|快|可连接", "电信一区|中|可连接",
                                 "网通一区|防PING|可连接", "维护中|慢|无法连接"}));
    EXPECT_EQ(window->RowNode(0), 2);
    const int measured = window->RowRecord(1).latency;
    EXPECT_GE(measured, 10);
    EXPECT_LE(measured, 30);
    EXPECT_EQ(window->RowRecord(2).latency, measured); // same address, same latency
    EXPECT_EQ(window->RowRecord(4).latency, core::LatencyNoReply);
    EXPECT_EQ(window->RowRecord(5).latency, core::LatencyUnavailable);
    EXPECT_TRUE(RequestsTo("198.18.0.4").empty()); // no echo is spent on it
}

TEST_F(NodeListRefreshOverIcmpTest, ClosingAndDestroyingTheWindowDuringARealRefreshIsSafe) {
    table.AddNode(u"电信一区", u"198.18.0.1", u"", u"", 10);
    table.AddNode(u"电信二区", u"198.18.0.2", u"", u"", 500);
    table.AddNode(u"网通一区", u"198.18.0.3", u"", u"", 20);
    ASSERT_NO_FATAL_FAILURE(OpenAndRefresh());
    auto* close = window->findChild<QAbstractButton*>(QStringLiteral("1036"));
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_TRUE(window->refreshed());
    window.reset(); // long before the silent node's time-outs are over
    ASSERT_TRUE(ui::NodeListRefresh::Running());

    // The survey finishes, re-ranks the table and reports to no window.
    ASSERT_TRUE(uitest::WaitUntil([] { return core::RunningWorkers() == 0; }, kSurveyWaitMs));
    EXPECT_FALSE(ui::NodeListRefresh::Running());
    EXPECT_EQ(table.node(0).name, u"电信二区");
    EXPECT_EQ(table.node(2).latency, core::LatencyNoReply);
}

TEST_F(NodeListWindowTest, DelayColumnShowsMillisecondsAndTheMarkersAsWords) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {35, "35 ms"},   {0, "未测"},        {500, "回应异常"}, {501, "检测出错"},
        {800, "防PING"}, {1000, "无法连接"}, {799, "799 ms"},
    };
    int i = 0;
    for (const auto& [latency, text] : cases) {
        ++i;
        table->AddNode(u"节点" + platform::ToText(i), u"198.18.1." + platform::ToText(i), u"", u"",
                       latency);
    }
    CDailogIPList& window = Open();
    QTableWidget& list = List(window);
    ASSERT_EQ(list.rowCount(), static_cast<int>(std::size(cases)));
    for (int row = 0; row < list.rowCount(); ++row)
        EXPECT_EQ(list.item(row, 3)->text(), QString::fromUtf8(cases[row].second)) << row;
}
