// The main window on the offscreen platform: its start-up sequence, the
// connection session behind its buttons (the dialer against the NetworkManager
// stand-in), the tray it installs, its pages, its window menu and its ends.
#include "UiWait.h"
#include "support/ScopedEnv.h"
#include "support/qt/RecordingNotificationArea.h"

#include "app/CMorvexApp.h"
#include "app/Endpoints.h"
#include "app/Settings.h"
#include "core/DataFile.h"
#include "core/NodeCache.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/ManualClock.h"
#include "support/NetworkManagerStandIn.h"
#include "support/RecordingPresenter.h"
#include "support/ShippedFiles.h"
#include "support/TempFolder.h"
#include "ui/CColorStatic.h"
#include "ui/CHtmlWeb.h"
#include "ui/CMorvexDlg.h"
#include "ui/WindowActivation.h"
#include "ui/CMorvexTray.h"
#include "ui/CSkinButton.h"
#include "ui/NotificationArea.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using ui::CMorvexDlg;
using ui::CMorvexTray;

namespace {

using testsupport::ScopedEnv;
using RecordingArea = testsupport::RecordingNotificationArea;

// Counts the icons taken away in a counter of the fixture, which outlives the
// area: the window's tray removes its icon as the window is destroyed, and
// the area goes with the window.
class CountedArea : public RecordingArea {
  public:
    // Binds to a counter owned by the fixture, so the count stays readable after the area and its
    // window are destroyed.
    explicit CountedArea(int& removals) : removals_(removals) {}
    // Counts only removals the base area reports as done, so a Remove call with no icon in place
    // leaves the counter unchanged.
    bool Remove() override {
        const bool removed = RecordingArea::Remove();
        if (removed)
            ++removals_;
        return removed;
    }

  private:
    int& removals_;
};

constexpr const char* kPptp = platform::NetworkManagerRemoteAccess::kPptpService;
constexpr const char* kL2tp = platform::NetworkManagerRemoteAccess::kL2tpService;
// A bus address at a path that does not exist, used whenever no NetworkManager is started; the
// failed-dial test expects this to end in the "Failed to create SurrogateConnection!" box.
constexpr const char* kNoBus = "unix:path=/nonexistent/d7overe-test-bus";

// Builds the QString from the view's pointer and explicit length, so the view needs no terminating
// zero; the size is cast to Qt's qsizetype.
QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Defaults give an account that is neither expired nor online elsewhere, with service code 1. A
// non-zero expired value only switches the validity text to the earlier of the two dates; the
// password holds a space, a semicolon and a non-ASCII character.
app::MainWindowHandOver Account(std::int32_t expired = 0, std::int32_t onlineElsewhere = 0,
                                std::int32_t serviceCode = 1) {
    app::MainWindowHandOver account;
    account.userName = u"demo";
    account.password = u"demo 123;密";
    account.validityText = expired != 0 ? u"2026-01-31" : u"2027-12-31";
    account.balanceText = u"35.5";
    account.serviceText = u"网游加速包月服务";
    account.serviceCode = serviceCode;
    account.serviceCode2 = 1;
    account.expired = expired;
    account.onlineElsewhere = onlineElsewhere;
    return account;
}

// Eight names in table order; SetUp gives the n-th name (counting from 1) the address ending in
// .n, so the third name, 网通一区, gets the address ending in .3, as the recent-state strings below
// expect.
const std::u16string kNodeNames[] = {u"电信一区", u"电信二区", u"网通一区", u"网通二区",
                                     u"移动专线", u"教育网",   u"香港节点", u"双线机房"};

class MainWindowTest : public ::testing::Test {
  protected:
    // Copies the shipped files into the program folder and makes the Desktop folder in the
    // temporary home, where the first start writes its launcher. Then it fills the node table.
    void SetUp() override {
        testsupport::CopyShippedFiles(folder);
        fs::create_directories(home.File("Desktop"));
        ASSERT_TRUE(service.running());
        origin.emplace(service.origin());
        int i = 0;
        for (const std::u16string& name : kNodeNames) {
            // Incremented before use, so numbering starts at 1 and the fifth argument runs 10, 20,
            // ... 80.
            ++i;
            table.AddNode(name, u"198.18.0." + platform::ToText(i), u"", u"", 10 * i);
        }
    }

    // Every hook captures this, so the fixture must outlive each window that holds them; the
    // windows vector is declared last for that reason.
    CMorvexDlg::Services Services() {
        CMorvexDlg::Services services;
        // Records the newest window's title at the moment the workers start (a null QString if no
        // window is listed yet). The initial value "unset" shows when this hook never ran.
        services.startWorkers = [this](std::shared_ptr<app::WindowLink> link, core::NodeTable&) {
            titleWhenWorkersStarted = windows.empty() ? QString() : windows.back()->windowTitle();
            workerLinks.push_back(link);
            if (startWorkersHook)
                startWorkersHook(std::move(link));
        };
        // Reads the field at call time, so a test sets platformFamily before Open to change what
        // the window sees.
        services.platformFamily = [this] { return platformFamily; };
        // Uses the NetworkManager bus when nm has been started and kNoBus otherwise. The
        // five-second activation timeout bounds how long a tunnel that never comes up can hold a
        // dial.
        services.makeRemoteAccess = [this] {
            platform::NetworkManagerRemoteAccess::Options options;
            options.busAddress = nm ? nm->address() : kNoBus;
            options.activationTimeout = std::chrono::seconds(5);
            return std::make_unique<platform::NetworkManagerRemoteAccess>(options);
        };
        // Chooses the bus the same way as remote access, so renewal and dialling always talk to
        // the same NetworkManager or to none.
        services.makeAddressRenewal = [this] {
            return std::make_unique<platform::NetworkManagerAddressRenewal>(nm ? nm->address()
                                                                               : kNoBus);
        };
        // Each window gets its own CountedArea, and all of them share iconRemovals. The raw
        // pointer kept in areas is valid only while that window lives.
        services.makeNotificationArea = [this] {
            auto made = std::make_unique<CountedArea>(iconRemovals);
            areas.push_back(made.get());
            return made;
        };
        services.openInBrowser = [this](const std::u16string& url) { opened.push_back(url); };
        // Checks that the newest window is the parent and that the window passes the fixture's own
        // node table, then counts the run and answers with nodeListAnswer as set by the test.
        services.runNodeList = [this](QWidget* parent, const app::MainWindowHandOver& account,
                                      core::NodeTable& nodes) {
            EXPECT_EQ(parent, windows.back().get());
            EXPECT_EQ(account.userName, u"demo");
            EXPECT_EQ(&nodes, &table);
            ++nodeListRuns;
            return nodeListAnswer;
        };
        services.runGameList = [this](QWidget*, core::GameCatalogue&) {
            ++gameListRuns;
            return gameListAnswer;
        };
        // Placed after the fakes so that, when realListWindows is set, the default node and game
        // list windows replace them; the counters then stay at zero.
        if (realListWindows) {
            const CMorvexDlg::Services real = CMorvexDlg::DefaultServices();
            services.runNodeList = real.runNodeList;
            services.runGameList = real.runGameList;
        }
        services.runAbout = [this](QWidget* parent) {
            EXPECT_EQ(parent, windows.back().get());
            ++aboutBoxes;
        };
        // Both values are copied when Services runs, that is at Open, so a test changes them
        // before opening a window.
        services.aboutMenuText = aboutMenuText;
        services.showGameChoice = showGameChoice;
        return services;
    }

    // Constructs the window, runs its start-up sequence and shows it, as DoModal does.
    CMorvexDlg& Open(const app::MainWindowHandOver& account = Account()) {
        // The window is listed before OnInitDialog, because the startWorkers and list hooks read
        // windows.back() during start-up and must find this window.
        windows.push_back(
            std::make_unique<CMorvexDlg>(account, nullptr, Services(), table, games, process));
        CMorvexDlg& window = *windows.back();
        window.OnInitDialog();
        window.show();
        // Waiting for exposure before returning lets the clicks and activation checks that follow
        // reach a mapped window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return window;
    }

    // The public-address worker reports.
    void ReportPublicAddress(std::intptr_t lParam = 12) {
        ASSERT_FALSE(workerLinks.empty());
        workerLinks.back()->SendMessage(app::WM_SURVEY_DONE, 0, lParam);
    }

    // Starts the NetworkManager service and gives it the wired device eth0 whose connection
    // ActiveTunnelGateways skips over.
    void StartNetworkManager() {
        nm.emplace();
        ASSERT_TRUE(nm->running());
        nm->AddWiredDevice("eth0", "auto");
    }

    // Controls are found by their id written as a decimal object name; the result is null when no
    // child has that name or it is not a T.
    template <typename T = QWidget> static T* Control(CMorvexDlg& window, int id) {
        return window.findChild<T*>(QString::number(id));
    }
    // Only labels and line edits carry text here; any other id records a test failure and returns
    // an empty string, so a mistyped id cannot pass silently.
    static QString Text(CMorvexDlg& window, int id) {
        QWidget* control = Control(window, id);
        if (auto* label = qobject_cast<QLabel*>(control))
            return label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            return edit->text();
        ADD_FAILURE() << "no text control " << id;
        return {};
    }
    static QStringList Items(QComboBox& combo) {
        QStringList items;
        for (int i = 0; i < combo.count(); ++i)
            items << combo.itemText(i);
        return items;
    }
    // Requires the button to exist and be visible before sending a real mouse click at its centre,
    // so a hidden button fails the test instead of being pressed through code.
    static void Click(CMorvexDlg& window, int id) {
        auto* button = Control<QAbstractButton>(window, id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isVisible()) << id;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    static QString TimerText(CMorvexDlg& window) { return Text(window, CMorvexDlg::kTimerBox); }

    // The plain text is converted to the ANSI code page and written by WriteDataFile under the
    // name "user.dat"; RecentState reads the same file back from the program folder and
    // unscrambles it.
    void WriteRecentState(std::u16string_view plain) {
        ASSERT_TRUE(core::WriteDataFile("user.dat", platform::ToAnsi(plain)));
    }
    std::u16string RecentState() const {
        return platform::FromAnsi(core::Unscramble(folder.Read("user.dat")));
    }
    // The gateways of the tunnels that are up (the wired device's connection aside).
    std::vector<std::string> ActiveTunnelGateways() {
        std::vector<std::string> gateways;
        for (const auto& active : nm->ActiveConnections()) {
            if (active.id != "D7overe")
                continue;
            for (const auto& profile : nm->Profiles())
                for (const auto& [key, value] : profile.data)
                    if (profile.id == "D7overe" && key == "gateway")
                        gateways.push_back(value);
        }
        return gateways;
    }
    // Counts profiles named D7overe whether or not they are active, which shows whether a
    // disconnect removed the profile as well as the connection.
    long TunnelProfiles() {
        const std::vector<std::string> ids = nm->ProfileIds();
        return std::count(ids.begin(), ids.end(), "D7overe");
    }

    testsupport::ProgramFolder folder;
    testsupport::TempFolder home;
    // HOME and XDG_CONFIG_HOME point into the temporary home for the whole test; members are
    // destroyed in reverse order, so the variables are restored only after the windows are gone.
    ScopedEnv homeEnv{"HOME", home.path()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home.File("config")};
    testsupport::DevService service;
    std::optional<testsupport::DevOrigin> origin;
    testsupport::RecordingPresenter boxes;
    core::NodeTable table;
    // The catalogue lives on the heap and is used through a reference; the games-loaded flag and
    // count are read from it after start-up.
    std::unique_ptr<core::GameCatalogue> gamesOwner = std::make_unique<core::GameCatalogue>();
    core::GameCatalogue& games = *gamesOwner;
    testsupport::ManualClock clock;
    // The process state takes its time from the manual clock, so the connection timer moves only
    // when a test calls clock.Advance.
    core::ProcessSessionState process{clock};

    int platformFamily = app::kSupportedPlatformFamily;
    std::u16string aboutMenuText{CMorvexDlg::kAboutMenuText};
    bool showGameChoice = false;
    bool realListWindows = false;
    std::vector<std::shared_ptr<app::WindowLink>> workerLinks;
    // Runs as the window starts its workers, with their link.
    std::function<void(std::shared_ptr<app::WindowLink>)> startWorkersHook;
    // Stays "unset" unless startWorkers ran; an empty value means the workers were started before
    // the window had a title.
    QString titleWhenWorkersStarted = QStringLiteral("unset");
    std::vector<RecordingArea*> areas; // owned by the windows
    // Counted by every window's area, including removals made while a window is being destroyed.
    int iconRemovals = 0;              // by the windows' areas, also while they are destroyed
    std::vector<std::u16string> opened;
    int nodeListRuns = 0;
    int gameListRuns = 0;
    int aboutBoxes = 0;
    core::NodeListOutcome nodeListAnswer;
    std::optional<std::u16string> gameListAnswer;

    std::optional<testsupport::NetworkManagerStandIn> nm;
    // Last, so that the windows go first: their sessions use everything above.
    std::vector<std::unique_ptr<CMorvexDlg>> windows;
};

} // namespace

// Two start-ups in one test: the first makes the launcher and sets the shortcut setting, the
// second, after the launcher is deleted, must not make it again.
TEST_F(MainWindowTest, StartUpShowsTheAccountRestoresTheChoicesAndMakesTheShortcutOnce) {
    // Skin keys that put the connect and node list buttons elsewhere: the
    // window's fixed rectangles win.
    app::WriteSetting(u"main_buttons", u"IDC_BUTTON_CONNECT",
                      u"image\\main_connect.bmp,开始加速,10,10,194,69,0");
    app::WriteSetting(u"main_buttons", u"IDC_BUTTON_IPLIST",
                      u"image\\main_iplist.bmp,查看全部节点,20,400,90,29,0");
    // Semicolon-separated: three game names (one repeated), then "#" with the node's address, then
    // its name. The game combo keeps all three, duplicate included, and the node combo gets only
    // 网通一区.
    WriteRecentState(u"英雄联盟;穿越火线;英雄联盟;#198.18.0.3;网通一区;");

    CMorvexDlg& window = Open();

    // Exactly one set of workers was started by this single start-up.
    ASSERT_EQ(workerLinks.size(), 1u);
    EXPECT_TRUE(titleWhenWorkersStarted.isEmpty()) << "the workers start before anything else";
    EXPECT_TRUE(window.initialised());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("D7overe"));
    // A window of its own (a taskbar entry; desktops minimise it), not a dialog.
    EXPECT_EQ(window.windowType(), Qt::Window);
    EXPECT_FALSE(window.windowIcon().isNull());
    // The window has a fixed size, and its non-empty mask shapes it to the skin.
    EXPECT_EQ(window.size(), QSize(693, 557));
    EXPECT_FALSE(window.mask().isEmpty());

    // Every control by its id, shown or hidden as the window keeps it.
    for (int id : {1017, 1004, 1012, 1013, -1, 1034, 1043, 1044, 1046, 1048, 1052, 1054})
        EXPECT_TRUE(Control(window, id) && Control(window, id)->isVisible()) << id;
    for (int id : {1016, 1003, 1035, 1036, 1045, 1030, 1051, 1059, 1060, 1049, 1063, 1065, 1066})
        EXPECT_TRUE(Control(window, id) && !Control(window, id)->isVisible()) << id;
    // These ids are disabled as well as hidden, so they stay inactive even when shown later.
    for (int id : {1016, 1051, 1065, 1049})
        EXPECT_FALSE(Control(window, id)->isEnabled()) << id;
    // 1017 and 1016 share one rectangle, although the skin key gave 10,10 and 194 by 69; 1012
    // takes its place from the skin instead.
    EXPECT_EQ(Control(window, 1017)->geometry(), QRect(350, 240, 194, 69));
    EXPECT_EQ(Control(window, 1016)->geometry(), QRect(350, 240, 194, 69));
    EXPECT_EQ(Control(window, 1052)->geometry(), QRect(575, 105, 90, 29));
    EXPECT_EQ(Control(window, 1048)->geometry(), QRect(368, 110, 200, 24));
    EXPECT_EQ(Control(window, 1012)->geometry(), QRect(659, 12, 26, 22)); // from the skin
    EXPECT_FALSE(
        Control<ui::CSkinButton>(window, 1017)->cellImage(ui::CSkinButton::NormalCell).isNull());

    EXPECT_EQ(Text(window, 1004), QStringLiteral("成功登录"));
    EXPECT_EQ(Text(window, 1034), QStringLiteral("2027-12-31"));
    // The coloured static is made only for an expired account, so none exists here.
    EXPECT_EQ(Control<ui::CColorStatic>(window, 1034), nullptr) << "normal colour when not expired";
    EXPECT_EQ(Text(window, -1), QStringLiteral("网游加速包月服务"));
    EXPECT_EQ(Text(window, 1044), QStringLiteral("35.5"));
    EXPECT_EQ(Text(window, 1035), QStringLiteral("正在读取IP列表"));
    EXPECT_EQ(Text(window, 1063), QStringLiteral("00:00:00"));
    EXPECT_EQ(Text(window, 1060), QStringLiteral("自动选择速度最快节点"));

    // The recent choices of "user.dat".
    auto* gameCombo = Control<QComboBox>(window, 1049);
    EXPECT_EQ(Items(*gameCombo), (QStringList{"英雄联盟", "穿越火线", "英雄联盟"}));
    auto* nodes = Control<QComboBox>(window, 1048);
    EXPECT_EQ(Items(*nodes), QStringList{"网通一区"});
    EXPECT_EQ(nodes->currentText(), QStringLiteral("网通一区"));
    EXPECT_TRUE(nodes->isEnabled());
    // A node named in user.dat makes the table's choice mode LastNodeChoice and its last node the
    // restored address and name.
    EXPECT_EQ(table.choiceMode.load(), core::LastNodeChoice);
    EXPECT_EQ(table.lastNode(), (core::LastNode{u"198.18.0.3", u"网通一区"}));
    EXPECT_EQ(window.session().connected(), 0);

    EXPECT_TRUE(games.gamesLoaded);
    EXPECT_GT(games.Count(), 0u);
    EXPECT_TRUE(boxes.boxes().empty());
    // The first area already exists at start-up, but it adds no icon until a connection succeeds.
    EXPECT_TRUE(areas.at(0)->adds.empty()) << "no tray icon before a connection";

    // The first start makes the desktop launcher and remembers that it did.
    const std::string launcher = home.File("Desktop/D7overe.desktop");
    ASSERT_TRUE(fs::exists(launcher));
    const std::string entry = home.Read("Desktop/D7overe.desktop");
    // The launcher runs the program by its quoted full path and starts in the program folder, path
    // ending in a slash.
    EXPECT_NE(entry.find("Exec=\"" + folder.path() + "/D7overe\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Path=" + folder.path() + "/\n"), std::string::npos) << entry;
    EXPECT_EQ(app::ReadSettingInt(app::kInformationSection, u"shortcut", 0), 1);

    // Later starts make none.
    fs::remove(launcher);
    // Destroying the window before reopening gives a second full start-up, which finds the
    // shortcut setting at 1.
    windows.clear();
    Open();
    EXPECT_FALSE(fs::exists(launcher));
}

TEST_F(MainWindowTest, NewsPanelShowsTheNewsPageOverThePlaceholderAndStaysOne) {
    CMorvexDlg& window = Open();
    ASSERT_NE(window.newsPanel(), nullptr);
    // The news panel takes the exact rectangle of the hidden 1030 placeholder.
    EXPECT_EQ(window.newsPanel()->geometry(), Control(window, 1030)->geometry());
    EXPECT_TRUE(window.newsPanel()->isVisible());
    // Creating the panel again while one exists makes no second one, as the child count shows.
    for (int i = 0; i < 3; ++i)
        window.CreateNewsPanel();
    const auto panels = window.findChildren<ui::CHtmlWeb*>();
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels[0], window.newsPanel());
    QSignalSpy loaded(window.newsPanel(), &QWebEngineView::loadFinished);
    // Allows up to 20 seconds for the page load; the first signal's argument is the load's success
    // flag.
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_TRUE(loaded.takeFirst().at(0).toBool());
    EXPECT_EQ(window.newsPanel()->url().toString(), Q(app::NewsPageUrl()));
}

TEST_F(MainWindowTest, ExpiredAccountShowsItsValidityInRedArialAndIsRefusedAConnection) {
    StartNetworkManager();
    CMorvexDlg& window = Open(Account(/*expired=*/1));
    auto* validity = Control<ui::CColorStatic>(window, CMorvexDlg::kValidityLabel);
    ASSERT_NE(validity, nullptr);
    // Exactly one label is named 1034, so the coloured static takes the plain label's place rather
    // than adding a second control with that name.
    EXPECT_EQ(window.findChildren<QLabel*>(QStringLiteral("1034")).size(), 1);
    EXPECT_EQ(validity->text(), QStringLiteral("2026-01-31"));
    EXPECT_EQ(validity->textColour(), QColor(255, 0, 0));
    EXPECT_TRUE(validity->isVisible());

    ReportPublicAddress();
    Click(window, CMorvexDlg::kConnectButton);
    // The expired check comes before any dial: one box, a changed status text and no
    // NetworkManager activation.
    EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{u"用户已经过期,请点击在线充值！"});
    EXPECT_EQ(Text(window, 1004), QStringLiteral("用户已经过期，请购买服务！"));
    EXPECT_TRUE(nm->Activations().empty()) << "nothing is dialled";
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, AccountOnlineElsewhereIsRefusedAConnection) {
    StartNetworkManager();
    CMorvexDlg& window = Open(Account(0, /*onlineElsewhere=*/1));
    ReportPublicAddress();
    Click(window, CMorvexDlg::kConnectButton);
    EXPECT_EQ(boxes.texts(),
              std::vector<std::u16string>{u"您的账号已经登录了加速服务器，请联系在线客服！"});
    // Unlike the expired case, the status text keeps its start-up value.
    EXPECT_EQ(Text(window, 1004), QStringLiteral("成功登录"));
    EXPECT_TRUE(nm->Activations().empty());
    EXPECT_EQ(window.session().connected(), 0);
}

TEST_F(MainWindowTest, WithoutRecentChoicesConnectWaitsForTheWorkersThenOffersSixNodes) {
    // No "user.dat": accounts of service 19 are asked for a game.
    CMorvexDlg& window = Open(Account(0, 0, 19));
    // Without user.dat, service code 19 makes start-up ask for a game, while the node combo stays
    // empty with NoNodeChoice.
    EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{u"请选择游戏后加速！\n"});
    auto* nodes = Control<QComboBox>(window, 1048);
    EXPECT_EQ(nodes->count(), 0);
    EXPECT_EQ(table.choiceMode.load(), core::NoNodeChoice);

    // Before the workers report there is no node to dial, so the click shows no new box and
    // changes no text.
    Click(window, CMorvexDlg::kConnectButton); // nothing yet
    EXPECT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(Text(window, 1004), QStringLiteral("成功登录"));

    // The workers' texts reach their controls through the window's link.
    workerLinks[0]->SetControlText(1035, u"正在读取ip列表...");
    EXPECT_EQ(Text(window, 1035), QStringLiteral("正在读取ip列表..."));
    workerLinks[0]->SetControlText(1059, u"127.0.0.1");
    EXPECT_EQ(Text(window, 1059), QStringLiteral("127.0.0.1"));

    // Only lParam 12 fills the combo; with 0 neither the combo nor the node cache seti.dat
    // appears.
    ReportPublicAddress(0); // another lParam: nothing
    EXPECT_EQ(nodes->count(), 0);
    EXPECT_FALSE(fs::exists(folder.File("seti.dat")));

    ReportPublicAddress();
    // The first six of the eight table names, in table order, with the first one selected and the
    // mode TableNodeChoice; seti.dat then holds the scrambled FormatNodeCache text of the table.
    EXPECT_EQ(Items(*nodes),
              (QStringList{"电信一区", "电信二区", "网通一区", "网通二区", "移动专线", "教育网"}));
    EXPECT_EQ(nodes->currentIndex(), 0);
    EXPECT_TRUE(nodes->isEnabled());
    EXPECT_EQ(table.choiceMode.load(), core::TableNodeChoice);
    EXPECT_FALSE(Control(window, 1035)->isVisible());
    EXPECT_FALSE(Control(window, 1045)->isVisible());
    ASSERT_TRUE(fs::exists(folder.File("seti.dat")));
    EXPECT_EQ(core::Unscramble(folder.Read("seti.dat")), core::FormatNodeCache(table.Nodes()));

    // Choosing in the combo, as a user does, records the node's index in the
    // table: three steps down with the keyboard, then a click on an item of
    // the opened list.
    nodes->setFocus();
    // From index 0, three Down presses reach index 3, and the session's chosen node follows the
    // combo's index.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(nodes, Qt::Key_Down);
    EXPECT_EQ(nodes->currentIndex(), 3);
    EXPECT_EQ(window.session().chosenNode(), 3);
    nodes->showPopup();
    QAbstractItemView* list = nodes->view();
    ASSERT_TRUE(uitest::WaitUntil([&] { return list->isVisible(); }));
    const QRect item = list->visualRect(nodes->model()->index(1, 0));
    // Clicks the second row of the opened list, so index and chosen node both become 1.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(uitest::WaitUntil([&] { return !list->isVisible(); }));
    EXPECT_EQ(nodes->currentIndex(), 1);
    EXPECT_EQ(window.session().chosenNode(), 1);
    // A typed name that is no node's leaves the last choice.
    if (QLineEdit* typed = nodes->lineEdit()) {
        typed->selectAll();
        QTest::keyClicks(typed, QStringLiteral("nosuchnode"));
        QTest::keyClick(typed, Qt::Key_Return);
    }
    EXPECT_EQ(window.session().chosenNode(), 1);
}

TEST_F(MainWindowTest, ConnectHidesTheWindowInstallsTheTrayOnceAndRunsTheTimer) {
    StartNetworkManager();
    CMorvexDlg& window = Open();
    ReportPublicAddress();
    auto* nodes = Control<QComboBox>(window, 1048);
    // Index 2 is 网通一区, the third node, so the tunnel's gateway is the address ending in .3.
    nodes->setCurrentIndex(2);

    Click(window, CMorvexDlg::kConnectButton);
    // On failure the first box text, if any, is printed to show why the dial failed.
    ASSERT_EQ(window.session().connected(), 1)
        << platform::ToUtf8(boxes.texts().empty() ? u"" : boxes.texts()[0]);
    EXPECT_EQ(ActiveTunnelGateways(), std::vector<std::string>{"198.18.0.3"});
    EXPECT_EQ(TunnelProfiles(), 1);
    EXPECT_FALSE(window.isVisible()) << "the tray brings it back";
    EXPECT_EQ(Text(window, 1004), QStringLiteral("网通一区"));
    EXPECT_FALSE(Control(window, 1017)->isVisible());
    EXPECT_FALSE(Control(window, 1017)->isEnabled());
    EXPECT_TRUE(Control(window, 1016)->isEnabled());
    EXPECT_FALSE(nodes->isEnabled());
    EXPECT_FALSE(Control(window, 1049)->isEnabled());
    EXPECT_TRUE(Control(window, 1063)->isEnabled());
    EXPECT_EQ(table.lastNode(), (core::LastNode{u"198.18.0.3", u"网通一区"}));
    EXPECT_TRUE(boxes.boxes().empty());

    RecordingArea& area = *areas.at(0);
    // Exactly one icon is added, with the balloon flags 2 and a 20-second balloon timeout.
    ASSERT_EQ(area.adds.size(), 1u);
    EXPECT_EQ(area.adds[0].tip, QStringLiteral("已连接服务器"));
    EXPECT_EQ(area.adds[0].balloonText, QStringLiteral("已连接服务器"));
    EXPECT_EQ(area.adds[0].balloonTitle, QStringLiteral("D7overe"));
    EXPECT_EQ(area.adds[0].balloonIconFlags, 2u);
    EXPECT_EQ(area.adds[0].balloonTimeoutMs, 20000);
    EXPECT_FALSE(area.adds[0].icon.isNull());

    // The timer shows 00:00:01 at once, then counts with the clock.
    ASSERT_TRUE(uitest::WaitUntil([&] { return TimerText(window) == "00:00:01"; }));
    clock.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(uitest::WaitUntil([&] { return TimerText(window) == "00:00:02"; }));

    // The node list and game list refuse while connected.
    window.OnCommand(CMorvexDlg::kNodeListButton);
    window.OnCommand(CMorvexDlg::kGameListButton);
    EXPECT_EQ(boxes.texts(), (std::vector<std::u16string>{
                                 u"已经启动加速，无法修改IP！确定修改，请先停止加速！",
                                 u"已经启动加速，无法修改游戏！确定修改，请先停止加速！"}));
    EXPECT_EQ(nodeListRuns + gameListRuns, 0);

    // Disconnect with the button (the window is shown again from the tray first).
    window.OnTrayCommand(CMorvexTray::kShowWindow);
    ASSERT_TRUE(window.isVisible());
    // The activation count is taken before disconnecting so the check below proves the address
    // renewal activated nothing.
    const std::size_t activationsBefore = nm->Activations().size();
    Click(window, CMorvexDlg::kDisconnectButton);
    EXPECT_EQ(window.session().connected(), 0);
    EXPECT_TRUE(ActiveTunnelGateways().empty());
    EXPECT_EQ(TunnelProfiles(), 0);
    EXPECT_EQ(nm->Activations().size(), activationsBefore)
        << "the address renewal takes no connection down and up again";
    EXPECT_EQ(Text(window, 1004), QStringLiteral("连接断开"));
    EXPECT_TRUE(Control(window, 1017)->isVisible());
    EXPECT_FALSE(Control(window, 1016)->isVisible());
    EXPECT_TRUE(nodes->isEnabled());
    // Five more seconds pass with no tick, so the timer keeps its last value of two seconds.
    clock.Advance(std::chrono::seconds(5));
    QCoreApplication::processEvents();
    EXPECT_EQ(TimerText(window), QStringLiteral("00:00:02")) << "no tick after a disconnect";

    // A second connection counts from zero and adds no second icon.
    Click(window, CMorvexDlg::kConnectButton);
    ASSERT_EQ(window.session().connected(), 1);
    ASSERT_TRUE(uitest::WaitUntil([&] { return TimerText(window) == "00:00:01"; }));
    // The icon installed by the first connection is reused: still a single add.
    EXPECT_EQ(area.adds.size(), 1u);
    // Connecting hides the window, and no news panel exists while it is in the tray.
    EXPECT_EQ(window.findChildren<ui::CHtmlWeb*>().size(), 0) << "none while in the tray";
}

TEST_F(MainWindowTest, TrayClicksAlternateShowAndHideAndItsMenuDisconnects) {
    StartNetworkManager();
    CMorvexDlg& window = Open();
    ReportPublicAddress();
    Click(window, CMorvexDlg::kConnectButton);
    ASSERT_EQ(window.session().connected(), 1);
    RecordingArea& area = *areas.at(0);
    ASSERT_TRUE(area.onMouse);

    // A fresh icon's left click sends 32779 (show), the next 32780 (hide), ...
    const bool expectedVisible[] = {true, false, true};
    // Starting with the window hidden by the connection: show, hide, show. The default command
    // flips to the opposite of the state reached after each click.
    for (bool visible : expectedVisible) {
        area.onMouse(ui::WM_LBUTTONDOWN);
        // Shown, it is the active window, which the next click hides.
        ASSERT_TRUE(uitest::WaitUntil([&] {
            return window.isVisible() == visible && (!visible || ui::IsActiveWindow(window));
        })) << visible;
        EXPECT_EQ(window.tray().defaultCommand(),
                  unsigned(visible ? CMorvexTray::kHideWindow : CMorvexTray::kShowWindow));
        EXPECT_FALSE(window.tray().defaultByPosition());
    }

    // Right click: the menu with the default item in bold, then "断开连接".
    QStringList seen;
    QString seenDefault;
    // Queued before the right click so it runs while the menu is open; it reads the items, marks
    // separators as "-", notes the bold default item and clicks "断开连接".
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            seen << (action->isSeparator() ? QStringLiteral("-") : action->text());
        seenDefault = menu->defaultAction() ? menu->defaultAction()->text() : QString();
        QAction* disconnect = CMorvexTray::FindCommand(*menu, CMorvexTray::kDisconnect);
        ASSERT_NE(disconnect, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(disconnect).center());
    });
    const std::size_t activationsBefore = nm->Activations().size();
    // Returns only after the queued code has chosen from the menu, so seen and seenDefault are
    // filled by then.
    area.onMouse(ui::WM_RBUTTONUP);
    EXPECT_EQ(seen, (QStringList{"显示窗口", "缩小窗口", "-", "断开连接", "-", "退出"}));
    EXPECT_EQ(seenDefault, QStringLiteral("缩小窗口"));
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.session().connected() == 0; }));
    EXPECT_TRUE(ActiveTunnelGateways().empty());
    EXPECT_EQ(Text(window, 1004), QStringLiteral("连接断开"));
    EXPECT_EQ(nm->Activations().size(), activationsBefore)
        << "the tray's disconnect renews no addresses";

    // The icon stays until the window goes (and the area with it).
    EXPECT_TRUE(area.shown);
    const int removalsBefore = iconRemovals;
    // Destroying the window removes its icon exactly once.
    windows.clear();
    EXPECT_EQ(iconRemovals, removalsBefore + 1);
}

TEST_F(MainWindowTest, FailedDialKeepsTheWindowAndItsConnectButton) {
    // Without NetworkManager (as on this machine), then with tunnels that never come up.
    const std::u16string messages[] = {u"Failed to create SurrogateConnection!",
                                       u"连接错误请选择其他线路连接"};
    for (const std::u16string& message : messages) {
        SCOPED_TRACE(platform::ToUtf8(message));
        // Only the second round starts NetworkManager, with both the PPTP and the L2TP service set
        // to fail, so the first round dials over kNoBus.
        if (message != messages[0]) {
            StartNetworkManager();
            nm->SetVpnOutcome(kPptp, "failed");
            nm->SetVpnOutcome(kL2tp, "failed");
        }
        windows.clear();
        // Boxes from the previous round are counted first, so each round checks only the one box
        // its own click adds.
        const std::size_t boxesBefore = boxes.boxes().size();
        CMorvexDlg& window = Open();
        ReportPublicAddress();
        Click(window, CMorvexDlg::kConnectButton);
        EXPECT_EQ(window.session().connected(), 0);
        ASSERT_EQ(boxes.texts().size(), boxesBefore + 1);
        EXPECT_EQ(boxes.texts().back(), message);
        EXPECT_EQ(Text(window, 1004), QStringLiteral("连接失败."));
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(Control(window, 1017)->isVisible());
        EXPECT_FALSE(Control(window, 1016)->isVisible());
        // areas.back() is the area of the window just opened; a failed dial adds no icon to it.
        EXPECT_TRUE(areas.back()->adds.empty());
        EXPECT_EQ(TimerText(window), QStringLiteral("00:00:00"));
    }
}

TEST_F(MainWindowTest, NodeListChoiceGoesIntoTheComboAndARefreshRewritesTheCache) {
    CMorvexDlg& window = Open();
    ReportPublicAddress();
    fs::remove(folder.File("seti.dat"));
    auto* nodes = Control<QComboBox>(window, 1048);

    // A choice of table index 7, the eighth name 双线机房, is added to the six listed names, making
    // seven, and becomes the chosen node; seti.dat, deleted above, is not written by this choice.
    nodeListAnswer = {true, 7, false};
    Click(window, CMorvexDlg::kNodeListButton);
    EXPECT_EQ(nodeListRuns, 1);
    EXPECT_EQ(Text(window, 1060), QStringLiteral("手动选择节点"));
    EXPECT_EQ(nodes->count(), 7);
    EXPECT_EQ(nodes->currentText(), QStringLiteral("双线机房"));
    EXPECT_EQ(window.session().chosenNode(), 7);
    EXPECT_FALSE(fs::exists(folder.File("seti.dat")));

    // The cancelled list leaves the combo as it was but writes seti.dat again, and the news panel
    // remains a single one.
    nodeListAnswer = {false, -1, true}; // cancelled after a refresh
    Click(window, CMorvexDlg::kNodeListButton);
    EXPECT_EQ(nodes->count(), 7);
    EXPECT_TRUE(fs::exists(folder.File("seti.dat")));
    EXPECT_EQ(window.findChildren<ui::CHtmlWeb*>().size(), 1);

    // The game list (kept out of view) adds its choice at the end, duplicates too.
    gameListAnswer = u"穿越火线";
    // Two runs of the game list add the same name twice, and the last added item is selected.
    window.OnCommand(CMorvexDlg::kGameListButton);
    window.OnCommand(CMorvexDlg::kGameListButton);
    auto* gameCombo = Control<QComboBox>(window, 1049);
    EXPECT_EQ(Items(*gameCombo), (QStringList{"穿越火线", "穿越火线"}));
    EXPECT_EQ(gameCombo->currentIndex(), 1);
}

TEST_F(MainWindowTest, NodeAndGameListButtonsOpenTheRealWindowsOverTheMainWindow) {
    realListWindows = true;
    showGameChoice = true; // the product keeps the game list button out of view
    CMorvexDlg& window = Open();
    ReportPublicAddress();
    // Acts on the modal window once it runs, as a user would.
    auto whenModal = [](std::function<void(QWidget&)> act) {
        QTimer::singleShot(0, [act] {
            QWidget* modal = nullptr;
            ASSERT_TRUE(uitest::WaitUntil(
                [&] { return (modal = QApplication::activeModalWidget()) != nullptr; }));
            act(*modal);
        });
    };
    auto click = [](QWidget& parent, const char* id) {
        auto* button = parent.findChild<QAbstractButton*>(QString::fromLatin1(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };

    // Both open centred on the main window.
    auto centred = [&](QWidget& list) {
        // Within 2 pixels, summed across both axes, of the main window's frame centre.
        const QPoint offset = list.frameGeometry().center() - window.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    };
    // The node list: the fourth row is chosen.
    whenModal([&](QWidget& list) {
        EXPECT_EQ(list.objectName(), QStringLiteral("135"));
        centred(list);
        auto* rows = list.findChild<QAbstractItemView*>(QStringLiteral("1003"));
        ASSERT_NE(rows, nullptr);
        // Row 3 of the list is 网通二区, the fourth name, which then shows in the node combo.
        rows->setCurrentIndex(rows->model()->index(3, 0));
        click(list, "1043");
    });
    Click(window, CMorvexDlg::kNodeListButton);
    EXPECT_EQ(Control<QComboBox>(window, 1048)->currentText(), QStringLiteral("网通二区"));
    EXPECT_EQ(Text(window, 1060), QStringLiteral("手动选择节点"));

    // The game list: typing "c" lists the games whose names begin with C; a
    // click on the first takes it.
    QString picked;
    whenModal([&](QWidget& list) {
        EXPECT_EQ(list.objectName(), QStringLiteral("136"));
        centred(list);
        auto* search = list.findChild<QLineEdit*>(QStringLiteral("1061"));
        ASSERT_NE(search, nullptr);
        // Typing one letter into the search field; the first result's text is noted before it is
        // clicked so the combo can be compared with it.
        QTest::keyClicks(search, QStringLiteral("c"));
        auto* results = list.findChild<QAbstractItemView*>(QStringLiteral("1062"));
        ASSERT_NE(results, nullptr);
        ASSERT_GT(results->model()->rowCount(), 0);
        const QModelIndex first = results->model()->index(0, 0);
        picked = first.data().toString();
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {},
                          results->visualRect(first).center());
    });
    Click(window, CMorvexDlg::kGameListButton);
    EXPECT_FALSE(picked.isEmpty());
    EXPECT_EQ(Control<QComboBox>(window, 1049)->currentText(), picked);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(MainWindowTest, CloseButtonSavesTheRecentChoicesButOtherClosingDoesNot) {
    WriteRecentState(u"英雄联盟;穿越火线;#198.18.0.3;网通一区;");
    {
        CMorvexDlg& window = Open();
        // Enter and Escape keys sent to the node combo must neither close the window nor end it.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(Control(window, 1048), key);
        EXPECT_TRUE(window.isVisible()) << "Enter and Escape do nothing";
        // Deleted just before the close, so the check that follows shows this way of closing
        // writes no user.dat.
        fs::remove(folder.File("user.dat"));
        window.close(); // the task bar's close
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.result(), 0);
        EXPECT_FALSE(fs::exists(folder.File("user.dat")));
    }
    windows.clear();
    // The node table is shared by both windows, so the last node restored by the first window is
    // still there for this one to save.
    CMorvexDlg& window = Open();
    Click(window, CMorvexDlg::kCloseButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), app::IDOK);
    // Nothing was restored (the file was gone), so only the remembered node is left.
    EXPECT_EQ(RecentState(), u";#198.18.0.3;网通一区;");
}

TEST_F(MainWindowTest, ModalRunOutlivesHidingAndEndsWithTheWayTheWindowClosed) {
    struct Case {
        std::function<void(CMorvexDlg&)> end;
        int result;
    };
    // Each way of ending DoModal with its result: the close command gives IDOK, close() gives
    // IDCANCEL.
    const Case cases[] = {
        {[](CMorvexDlg& w) { w.OnCommand(CMorvexDlg::kCloseButton); }, app::IDOK},
        {[](CMorvexDlg& w) { w.close(); }, app::IDCANCEL},
    };
    for (const Case& c : cases) {
        windows.clear();
        windows.push_back(
            std::make_unique<CMorvexDlg>(Account(), nullptr, Services(), table, games, process));
        CMorvexDlg& window = *windows.back();
        // Once the run shows the window: hide it, then end the run a moment later.
        bool hiddenAndRunning = false;
        int step = 0;
        QTimer steps;
        steps.setInterval(5);
        // Polls every 5 ms inside DoModal's event loop: first it waits for the window to be shown
        // and hides it, then it checks the run survived the hide, shows the window again and ends
        // it.
        QObject::connect(&steps, &QTimer::timeout, &window, [&] {
            if (step == 0 && window.isVisible()) {
                window.OnCommand(CMorvexTray::kHideWindow);
                step = 1;
            } else if (step == 1) {
                hiddenAndRunning = !window.isVisible();
                window.OnCommand(CMorvexTray::kShowWindow);
                c.end(window);
                steps.stop();
            }
        });
        steps.start();
        // DoModal returns only when the case's end runs, never on the hide.
        EXPECT_EQ(window.DoModal(), c.result);
        EXPECT_TRUE(hiddenAndRunning);
    }
}

TEST_F(MainWindowTest, WindowMenuOpensTheAboutBoxAndButtonsOpenTheirPages) {
    CMorvexDlg& window = Open();
    QMenu& menu = window.windowMenu();
    QStringList items;
    for (QAction* action : menu.actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // The two system items, a separator and the about item whose text came from Services.
    EXPECT_EQ(items, (QStringList{"最小化(&N)", "关闭(&C)", "-", "www.d7overe.com"}));

    // A right click at (300, 30) on the window opens its window menu; triggering its last item
    // opens the about box once.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(300, 30),
                                 window.mapToGlobal(QPoint(300, 30)));
    QApplication::sendEvent(&window, &rightClick);
    ASSERT_TRUE(uitest::WaitUntil([&] { return menu.isVisible(); }));
    menu.actions().back()->trigger();
    menu.close();
    EXPECT_EQ(aboutBoxes, 1);
    window.OnSysCommand(0x1F); // the low four bits do not count
    EXPECT_EQ(aboutBoxes, 2);

    // Of all the commands issued here, only three open a page, in this order; the rest open
    // nothing and show no box.
    Click(window, 1043);
    Click(window, 1046);
    window.OnCommand(CMorvexDlg::kContactButton); // kept hidden
    for (int id : {1054, 1065, 1066, 1034})
        window.OnCommand(id);
    EXPECT_EQ(opened, (std::vector<std::u16string>{app::HomeSiteUrl() + u"hyzx.html",
                                                   app::HomeSiteUrl() + u"jszx.html",
                                                   app::HomeSiteUrl() + u"lxwm.asp"}));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(boxes.boxes().empty());

    // Without a menu text, neither the separator nor the item.
    aboutMenuText.clear();
    windows.clear();
    CMorvexDlg& plain = Open();
    EXPECT_EQ(plain.windowMenu().actions().size(), 2);
}

TEST_F(MainWindowTest, RefusingPlatformGateCutsTheStartUpShortAfterTheIcon) {
    // Any family other than kSupportedPlatformFamily stops start-up after the box; the workers,
    // started first, and the icon are already in place, but nothing after them is.
    platformFamily = 1;
    CMorvexDlg& window = Open();
    EXPECT_EQ(boxes.texts(),
              std::vector<std::u16string>{
                  u"This program can be executed only at window 2000 and later version"});
    EXPECT_EQ(workerLinks.size(), 1u);
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_FALSE(window.initialised());
    EXPECT_NE(window.windowTitle(), QStringLiteral("D7overe"));
    EXPECT_TRUE(Text(window, 1004).isEmpty());
    EXPECT_EQ(window.newsPanel(), nullptr);
    EXPECT_FALSE(fs::exists(home.File("Desktop/D7overe.desktop")));
    EXPECT_FALSE(games.gamesLoaded);
    EXPECT_TRUE(window.isVisible());
}

// Pictures of the window for a person to look at, written only when
// D7_SCREENS_DIR names a folder.
TEST_F(MainWindowTest, Screens) {
    // Skipped unless the variable names a non-empty folder; the pictures are written there as PNG
    // files.
    const char* folderName = std::getenv("D7_SCREENS_DIR");
    if (folderName == nullptr || *folderName == '\0')
        GTEST_SKIP() << "runs on request: set D7_SCREENS_DIR to write the main window's pictures";
    const std::string out = folderName;
    auto save = [&](CMorvexDlg& window, const char* name) {
        // Waits up to 10 seconds for the news page, plus 300 ms for painting, so the picture shows
        // it loaded.
        if (window.newsPanel() != nullptr) {
            QSignalSpy loaded(window.newsPanel(), &QWebEngineView::loadFinished);
            loaded.wait(10000);
            QTest::qWait(300); // let the page paint once
        }
        QPixmap picture = window.grab();
        EXPECT_TRUE(picture.save(QString::fromStdString(out + "/" + name), "PNG")) << name;
    };
    WriteRecentState(u"英雄联盟;#198.18.0.3;网通一区;");
    CMorvexDlg& window = Open();
    save(window, "main-start.png");
    ReportPublicAddress();
    Control<QComboBox>(window, 1048)->setCurrentIndex(1);
    save(window, "main-nodes.png");
    windows.clear();
    StartNetworkManager();
    CMorvexDlg& connected = Open();
    ReportPublicAddress();
    Click(connected, CMorvexDlg::kConnectButton);
    connected.OnTrayCommand(CMorvexTray::kShowWindow);
    QCoreApplication::processEvents();
    save(connected, "main-connected.png");
    // Sets the redialling state directly, so the picture shows it without a real drop.
    connected.ShowTunnelState(core::TunnelState::Redialling, u"电信一区");
    save(connected, "main-redialling.png");
    windows.clear();
    CMorvexDlg& expired = Open(Account(1));
    save(expired, "main-expired.png");
    windows.clear();
    showGameChoice = true;
    CMorvexDlg& tour = Open();
    ReportPublicAddress();
    save(tour, "main-dev-gamechoice.png");
    auto* nodes = Control<QComboBox>(tour, CMorvexDlg::kNodeCombo);
    // The dropdown is a separate popup window, so it is grabbed from its own window rather than
    // from the main window.
    nodes->showPopup();
    QCoreApplication::processEvents();
    EXPECT_TRUE(nodes->view()->window()->grab().save(
        QString::fromStdString(out + "/main-node-dropdown.png"), "PNG"));
    nodes->hidePopup();
    tour.windowMenu().popup(tour.mapToGlobal(QPoint(300, 30)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tour.windowMenu().grab().save(QString::fromStdString(out + "/main-window-menu.png"),
                                              "PNG"));
    tour.windowMenu().close();
}

TEST_F(MainWindowTest, TextsFromTheServiceAreShownLiterally) {
    // Texts that arrive over plain HTTP, with tags in them.
    app::MainWindowHandOver account = Account();
    account.serviceText = u"<b>包月</b><img src=x>";
    account.balanceText = u"<i>9</i>元";
    account.validityText = u"<a href=\"http://x\">2027</a>";
    CMorvexDlg& window = Open(account);
    workerLinks[0]->SetControlText(1059, u"<font color=red>10.0.0.1</font>");

    // A label shows a text literally when every character of it takes room.
    auto literal = [](QLabel* label) {
        // Plain text format and a size hint at least as wide as the whole text's advance mean the
        // tags are laid out as characters and not taken as markup.
        return label != nullptr && label->textFormat() == Qt::PlainText &&
               label->sizeHint().width() >=
                   QFontMetrics(label->font()).horizontalAdvance(label->text());
    };
    for (int id :
         {static_cast<int>(CMorvexDlg::kServiceLabel), static_cast<int>(CMorvexDlg::kBalanceLabel),
          static_cast<int>(CMorvexDlg::kValidityLabel), 1059}) {
        SCOPED_TRACE(id);
        auto* label = Control<QLabel>(window, id);
        ASSERT_NE(label, nullptr);
        // The text still holds its '<', so nothing was stripped before it was set.
        EXPECT_TRUE(label->text().contains(QLatin1Char('<'))) << label->text().toStdString();
        EXPECT_TRUE(literal(label)) << label->text().toStdString();
    }
    // A node name reaches the status line when it is dialled; the line shows
    // any text literally.
    auto* status = Control<QLabel>(window, CMorvexDlg::kStatusLine);
    // Set directly because no dial happens here; the status line must show the tags literally too.
    status->setText(QStringLiteral("<u>香港</u>"));
    EXPECT_TRUE(literal(status));
}

namespace {

// Opens the tray's menu with a right click, as the user does, and notes what it
// offers; picks `command` (0: closes the menu without a choice).
QStringList TrayMenu(RecordingArea& area, int command = 0) {
    // Filled while the menu is open and returned after the right click comes back; when
    // FindCommand finds nothing, the menu closes with no choice.
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            seen << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (QAction* chosen = CMorvexTray::FindCommand(*menu, command))
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        else
            menu->close();
    });
    area.onMouse(ui::WM_RBUTTONUP);
    return seen;
}

} // namespace

TEST_F(MainWindowTest, TunnelStatesShowInTheWindowAndTheTrayTipMenuAndBalloons) {
    using core::TunnelState;
    StartNetworkManager();
    CMorvexDlg& window = Open();
    ReportPublicAddress();
    // Index 3 is 网通二区, the node named in the tips below.
    Control<QComboBox>(window, 1048)->setCurrentIndex(3);
    Click(window, CMorvexDlg::kConnectButton);
    ASSERT_EQ(window.session().connected(), 1);
    RecordingArea& area = *areas.at(0);
    window.OnTrayCommand(CMorvexTray::kShowWindow);
    ASSERT_TRUE(window.isVisible());

    // Connected: the timer under the connect button, and in the tip with the node
    // dialled, as soon as the connect button's dial succeeded.
    EXPECT_EQ(window.tunnelState(), TunnelState::Connected);
    window.ShowTunnelState(TunnelState::Connected, u"网通二区");
    ASSERT_TRUE(uitest::WaitUntil([&] { return TimerText(window) == "00:00:01"; }));
    auto* timer = Control(window, CMorvexDlg::kTimerBox);
    EXPECT_TRUE(timer->isVisible());
    EXPECT_TRUE(window.rect().contains(timer->geometry()));
    // The timer sits 5 pixels below the bottom of 1016 and inside the window.
    EXPECT_EQ(timer->geometry().top(), Control(window, 1016)->geometry().bottom() + 5);
    clock.Advance(std::chrono::seconds(1));
    // After one clock second, the latest tip shows the connected text, the node and two seconds.
    ASSERT_TRUE(uitest::WaitUntil([&] {
        return !area.updates.empty() &&
               area.updates.back().tip == "已连接服务器\n网通二区  00:00:02";
    })) << area.updates.back().tip.toStdString();

    struct Step {
        TunnelState state;
        QString tip;
        QString note; // under the connect button; empty: the timer or nothing
        QStringList menu;
        QString balloon;    // empty: none
        int countdown = -1; // 0 or more: the redial's countdown reported instead of the state
    };
    const QStringList withDisconnect{"显示窗口", "缩小窗口", "-", "断开连接", "-", "退出"};
    // Each step is either a state or, when countdown is 0 or more, a countdown report. The tip
    // still names 网通二区 although an empty name is passed, and only a drop or a reconnection gives a
    // balloon; the clock stays still, so the final tip again shows two seconds.
    const Step steps[] = {
        {TunnelState::Dropped, "连接已断开\n网通二区", "连接已断开", withDisconnect,
         "连接已断开：网通二区"},
        {TunnelState::Redialling, "正在重新连接\n网通二区", "正在重新连接...", withDisconnect, ""},
        // The pause counts down, the note with the status line.
        {TunnelState::Redialling, "连接已断开，30秒后重新连接\n网通二区", "30秒后重新连接",
         withDisconnect, "", 30},
        {TunnelState::Redialling, "连接已断开，29秒后重新连接\n网通二区", "29秒后重新连接",
         withDisconnect, "", 29},
        {TunnelState::Redialling, "正在重新连接\n网通二区", "正在重新连接...", withDisconnect, "",
         0},
        {TunnelState::Connected, "已连接服务器\n网通二区  00:00:02", "", withDisconnect,
         "已重新连接：网通二区"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tip.toStdString());
        const std::size_t before = area.updates.size();
        if (step.countdown >= 0)
            window.ShowRedialCountdown(step.countdown);
        else
            window.ShowTunnelState(step.state, u"");
        ASSERT_GT(area.updates.size(), before);
        EXPECT_EQ(area.updates[before].tip, step.tip);
        QString balloon;
        // The last non-empty balloon among this step's new updates, so any balloon the step raised
        // is found.
        for (std::size_t i = before; i < area.updates.size(); ++i)
            if (!area.updates[i].balloonText.isEmpty())
                balloon = area.updates[i].balloonText;
        EXPECT_EQ(balloon, step.balloon);
        auto* note = window.findChild<QLabel*>(QStringLiteral("tunnelNote"));
        EXPECT_EQ(note->isVisible() ? note->text() : QString(), step.note);
        // The timer shows only while connected, whatever the note says.
        EXPECT_EQ(timer->isVisible(), step.state == TunnelState::Connected);
        EXPECT_EQ(TrayMenu(area), step.menu);
    }

    // Disconnecting from the tray: the tip, the menu and a balloon say so.
    window.OnTrayCommand(CMorvexTray::kHideWindow);
    const std::size_t before = area.updates.size();
    // The menu still offers "断开连接" when opened, and choosing it ends the connection.
    EXPECT_EQ(TrayMenu(area, CMorvexTray::kDisconnect), withDisconnect);
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.session().connected() == 0; }));
    ASSERT_GT(area.updates.size(), before);
    EXPECT_EQ(area.updates.back().tip, QStringLiteral("连接断开"));
    EXPECT_EQ(area.updates.back().balloonText, QStringLiteral("已断开连接"));
    EXPECT_EQ(window.tunnelState(), TunnelState::Disconnected);
    // Once disconnected, the menu drops the disconnect item and its separator.
    EXPECT_EQ(TrayMenu(area), (QStringList{"显示窗口", "缩小窗口", "-", "退出"}));
    // The session reporting the same state again shows nothing new.
    const std::size_t reported = area.updates.size();
    // Reporting the same state again makes exactly one update, and that update has no balloon.
    window.ShowTunnelState(TunnelState::Disconnected, u"");
    EXPECT_TRUE(area.updates.back().balloonText.isEmpty());
    EXPECT_EQ(area.updates.size(), reported + 1);
}

TEST_F(MainWindowTest, TrayLeftClickFollowsTheWindowAndItsExitItemEndsTheProgram) {
    StartNetworkManager();
    CMorvexDlg& window = Open();
    // The window is moved before connecting, so its return from the tray can be checked against
    // this place.
    const QPoint place(140, 90);
    window.move(place);
    ReportPublicAddress();
    Click(window, CMorvexDlg::kConnectButton);
    ASSERT_EQ(window.session().connected(), 1);
    ASSERT_FALSE(window.isVisible());
    EXPECT_EQ(window.findChildren<ui::CHtmlWeb*>().size(), 0) << "no news panel in the tray";
    RecordingArea& area = *areas.at(0);

    // Hidden by the connection: the first click brings it back where it was.
    area.onMouse(ui::WM_LBUTTONDOWN);
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.isVisible() && ui::IsActiveWindow(window); }));
    EXPECT_EQ(window.pos(), place);
    // Showing the window again creates a new news panel; minimising keeps the one it has.
    EXPECT_EQ(window.findChildren<ui::CHtmlWeb*>().size(), 1) << "the news panel is made again";
    // In view: a click puts it into the tray; minimised: a click restores it.
    area.onMouse(ui::WM_LBUTTONDOWN);
    ASSERT_TRUE(uitest::WaitUntil([&] { return !window.isVisible(); }));
    area.onMouse(ui::WM_LBUTTONDOWN);
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.isVisible() && ui::IsActiveWindow(window); }));
    window.showMinimized();
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.isMinimized(); }));
    EXPECT_EQ(window.findChildren<ui::CHtmlWeb*>().size(), 1) << "a minimise keeps the news panel";
    area.onMouse(ui::WM_LBUTTONDOWN);
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.isVisible() && !window.isMinimized(); }));

    // The exit item ends the run as the close button does: the choices are kept.
    fs::remove(folder.File("user.dat"));
    TrayMenu(area, CMorvexTray::kExit);
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.result() == app::IDOK; }));
    EXPECT_TRUE(fs::exists(folder.File("user.dat")));
}

TEST_F(MainWindowTest, WithoutATrayIconConnectingMinimisesTheWindowInsteadOfHidingIt) {
    StartNetworkManager();
    // No tray host at all; then a host that refuses the icon.
    for (bool hostThere : {false, true}) {
        SCOPED_TRACE(hostThere);
        windows.clear();
        // Resetting the marker makes this window's first connection try to install the icon again.
        process.trayMarker = 0; // a new run: its first connection installs the icon
        CMorvexDlg& window = Open();
        // First no tray host at all, then a host that refuses each add; in both cases connecting
        // minimises the window and a hide command leaves it visible.
        areas.back()->hostAvailable = hostThere;
        areas.back()->refuseAdds = true;
        ReportPublicAddress();
        Click(window, CMorvexDlg::kConnectButton);
        ASSERT_EQ(window.session().connected(), 1);
        EXPECT_TRUE(window.isVisible()) << "nothing else could bring it back";
        EXPECT_TRUE(window.isMinimized());
        window.OnTrayCommand(CMorvexTray::kHideWindow);
        EXPECT_TRUE(window.isVisible());
        // Disconnects so that the next round starts without a tunnel.
        Click(window, CMorvexDlg::kDisconnectButton);
    }

    // A tray host that goes away with the window in the tray gives the window back.
    windows.clear();
    process.trayMarker = 0;
    CMorvexDlg& window = Open();
    ReportPublicAddress();
    Click(window, CMorvexDlg::kConnectButton);
    ASSERT_FALSE(window.isVisible());
    // The window hidden in the tray is given back minimised once the host goes away.
    areas.back()->onHostLost();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
}

TEST_F(MainWindowTest, NodeComboShowsTheNodeThatConnectDialsAndListsNoNodeTwice) {
    StartNetworkManager();
    WriteRecentState(u"英雄联盟;#198.18.0.4;网通二区;");
    // The workers report while the window is still starting up (a cached start).
    std::thread early;
    // Runs inside start-up; the thread reports from outside the GUI thread and the 200 ms sleep
    // lets the report arrive while the window is still starting. The thread is joined after Open.
    startWorkersHook = [&](std::shared_ptr<app::WindowLink> link) {
        early = std::thread([link] { link->SendMessage(app::WM_SURVEY_DONE, 0, 12); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    CMorvexDlg& window = Open();
    early.join();
    auto* nodes = Control<QComboBox>(window, 1048);
    EXPECT_EQ(nodes->currentText(), QStringLiteral("网通二区"));

    // What the combo shows is dialled: the remembered node, then another one chosen.
    struct Case {
        int item; // -1: as shown
        std::string gateway;
    };
    // First the remembered node as the combo shows it, address ending in .4, then index 0, the
    // first node, ending in .1; each dial is shown and then disconnected from the window.
    for (const Case& c : {Case{-1, "198.18.0.4"}, Case{0, "198.18.0.1"}}) {
        if (c.item >= 0)
            nodes->setCurrentIndex(c.item);
        Click(window, CMorvexDlg::kConnectButton);
        ASSERT_EQ(window.session().connected(), 1);
        EXPECT_EQ(ActiveTunnelGateways(), std::vector<std::string>{c.gateway});
        EXPECT_EQ(Text(window, 1004), nodes->currentText());
        window.OnTrayCommand(CMorvexTray::kShowWindow);
        Click(window, CMorvexDlg::kDisconnectButton);
    }

    // A node list choice the combo already lists is selected there, not added again.
    const int listed = nodes->count();
    // Index 2 is 网通一区, already listed after the first dial, so it is selected without adding an
    // item.
    nodeListAnswer = {true, 2, false};
    Click(window, CMorvexDlg::kNodeListButton);
    EXPECT_EQ(nodes->count(), listed);
    EXPECT_EQ(nodes->currentText(), QStringLiteral("网通一区"));
    EXPECT_EQ(Items(*nodes).count(QStringLiteral("网通一区")), 1);
}

TEST_F(MainWindowTest, GamePromptShowsOverTheWindowAndTheGameListFollows) {
    // Notes each prompt and whether the main window was visible when it was shown.
    struct SeeingPresenter : app::MessagePresenter {
        void Present(std::u16string_view text, std::u16string_view, app::MessageIcon) override {
            texts.emplace_back(text);
            mainInView = window != nullptr && window->isVisible();
        }
        std::vector<std::u16string> texts;
        QWidget* window = nullptr;
        bool mainInView = false;
    } seeing;
    app::MessagePresenter* previous = app::SetMessagePresenter(&seeing);
    // Startup starts the workers after the window is listed, so this hook gives the presenter the
    // window to check.
    startWorkersHook = [&](std::shared_ptr<app::WindowLink>) {
        seeing.window = windows.empty() ? nullptr : windows.back().get();
    };
    gameListAnswer = u"穿越火线";
    CMorvexDlg& window = Open(Account(0, 0, 19));
    // The previous presenter is put back straight after start-up, so only the start-up prompt goes
    // to this one.
    app::SetMessagePresenter(previous);
    ASSERT_EQ(seeing.texts, std::vector<std::u16string>{u"请选择游戏后加速！\n"});
    EXPECT_TRUE(seeing.mainInView);
    // The game list runs once after the prompt without a click, and its answer becomes the game
    // combo's current text.
    ASSERT_TRUE(uitest::WaitUntil([&] { return gameListRuns == 1; }));
    EXPECT_EQ(Control<QComboBox>(window, 1049)->currentText(), QStringLiteral("穿越火线"));
}
