// One use of the client from start to tunnel and back: the login window checks
// the network against the reference service and times the nodes over real
// ICMP inside a simulated network, the user logs in, the main window offers the
// first six nodes once its workers report, and connect dials the tunnel; the tray brings the window
// back for the disconnect, and the close button keeps the choices for the next run. The tunnel is
// dialled through the real NetworkManager in a namespace of its own, with the test plug-in standing
// for pppd.
#include "UiWait.h"
#include "core/SimulatedNetworkTest.h"
#include "support/NamespaceSuites.h"
#include "support/ScopedEnv.h"
#include "support/qt/RecordingNotificationArea.h"

#include "app/CMorvexApp.h"
#include "app/Settings.h"
#include "core/DataFile.h"
#include "core/MainWindowWorkers.h"
#include "core/NodeTable.h"
#include "core/Workers.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/ManualClock.h"
#include "support/RealNetworkManager.h"
#include "support/RecordingPresenter.h"
#include "support/ShippedFiles.h"
#include "support/TempFolder.h"
#include "ui/CGameList.h"
#include "ui/CLoginDlg.h"
#include "ui/CMorvexDlg.h"
#include "ui/CMorvexTray.h"
#include "ui/NotificationArea.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;
using ui::CLoginDlg;
using ui::CMorvexDlg;

namespace {

using testsupport::ScopedEnv;
using RecordingArea = testsupport::RecordingNotificationArea;

// The service's node list: seven nodes answering after different delays, one
// silent, and one of kind 2 that is never probed.
constexpr const char* kNodeList = "电信一区-198.18.0.1-1-0-0-0-0\n"
                                  "电信二区-198.18.0.2-1-0-0-0-0\n"
                                  "网通一区-198.18.0.3-1-0-0-0-0\n"
                                  "网通二区-198.18.0.4-1-0-0-0-0\n"
                                  "移动专线-198.18.0.5-1-0-0-0-0\n"
                                  "教育网-198.18.0.6-1-0-0-0-0\n"
                                  "香港节点-198.18.0.7-2-0-0-0\n"
                                  "双线机房-198.18.0.8-1-0-0-0-0\n";

class EndToEndTest : public SimulatedNetworkTest {
  protected:
    std::vector<std::string> Nodes() const override {
        return {"198.18.0.1=60", "198.18.0.2=15", "198.18.0.3=120", "198.18.0.4=silent",
                "198.18.0.5=30", "198.18.0.6=5",  "198.18.0.7=5",   "198.18.0.8=25"};
    }

    void SetUp() override {
        // The web engine starts its network threads once per process, in the
        // network of the thread that first loads a page: load one out here, so
        // that later tests of this process still reach their own services.
        {
            QWebEnginePage warmUp;
            QSignalSpy loaded(&warmUp, &QWebEnginePage::loadFinished);
            warmUp.load(QUrl(QStringLiteral("http://127.0.0.1:9/")));
            loaded.wait(20000);
        }
        SimulatedNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The program's node table lives for the whole process.
        if (core::TheNodeTable().nodeCount() != 0 ||
            core::TheNodeTable().surveyState.load() != core::SurveyIdle)
            GTEST_SKIP() << "the node table was used by an earlier test of this process";
        program_.emplace();
        testsupport::CopyShippedFiles(*program_);
        fs::create_directories(home_.File("Desktop"));
        fs::copy(D7_DEVSERVICE_DATA, serviceData_.path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        serviceData_.Write("nodes.txt", kNodeList);
        // Everything below starts inside the simulated network: the service
        // on its loopback, NetworkManager's bus among its sockets.
        service_.emplace(serviceData_.path());
        ASSERT_TRUE(service_->running());
        origin_.emplace(service_->origin());
        if (const std::string why = testsupport::RealNetworkManager::Unavailable(); !why.empty())
            GTEST_SKIP() << "Skipped: " << why;
        nm_.emplace();
        ASSERT_TRUE(nm_->running()) << nm_->error();
    }

    void TearDown() override {
        main_.reset();
        login_.reset();
        // The workers hold the windows' links; let them end before the service goes.
        EXPECT_TRUE(uitest::WaitUntil([] { return core::RunningWorkers() == 0; }, 60000));
        nm_.reset();
        origin_.reset();
        service_.reset();
        program_.reset();
        SimulatedNetworkTest::TearDown();
    }

    CMorvexDlg::Services MainServices() {
        CMorvexDlg::Services services = CMorvexDlg::DefaultServices();
        // The three workers as the program starts them, with a progress bar
        // that does not pause between its steps.
        services.startWorkers = [](std::shared_ptr<app::WindowLink> link, core::NodeTable& table) {
            core::StartWorker([link, &table] { core::IpListProgressWorker(link, table); });
            core::StartWorker([link] { core::ProgressBarWorker(link, [](auto) {}); });
            core::StartWorker([link] { core::PublicAddressWorker(link); });
        };
        services.makeRemoteAccess = [this] {
            platform::NetworkManagerRemoteAccess::Options options;
            options.busAddress = nm_->address();
            options.activationTimeout = std::chrono::seconds(10);
            return std::make_unique<platform::NetworkManagerRemoteAccess>(options);
        };
        services.makeAddressRenewal = [this] {
            return std::make_unique<platform::NetworkManagerAddressRenewal>(nm_->address());
        };
        services.makeNotificationArea = [this] {
            auto area = std::make_unique<RecordingArea>();
            area_ = area.get();
            return area;
        };
        services.openInBrowser = [](const std::u16string&) {};
        services.runAbout = [](QWidget*) {};
        return services;
    }

    template <typename T = QWidget> static T* Control(QWidget& window, int id) {
        return window.findChild<T*>(QString::number(id));
    }
    static QString Text(QWidget& window, int id) {
        if (auto* label = Control<QLabel>(window, id))
            return label->text();
        return Control<QLineEdit>(window, id)->text();
    }
    static void Click(QWidget& window, int id) {
        auto* button = Control<QAbstractButton>(window, id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    std::vector<std::string> TunnelGateways() {
        std::vector<std::string> gateways;
        for (const auto& active : nm_->ActiveConnections())
            if (active.id == "D7overe")
                for (const auto& profile : nm_->Profiles())
                    for (const auto& [key, value] : profile.data)
                        if (profile.id == "D7overe" && key == "gateway")
                            gateways.push_back(value);
        return gateways;
    }

    std::optional<testsupport::ProgramFolder> program_;
    testsupport::TempFolder home_;
    ScopedEnv homeEnv_{"HOME", home_.path()};
    ScopedEnv configEnv_{"XDG_CONFIG_HOME", home_.File("config")};
    testsupport::TempFolder serviceData_;
    std::optional<testsupport::DevService> service_;
    std::optional<testsupport::DevOrigin> origin_;
    std::optional<testsupport::RealNetworkManager> nm_;
    testsupport::RecordingPresenter boxes_;
    testsupport::ManualClock clock_;
    core::ProcessSessionState process_{clock_};
    RecordingArea* area_ = nullptr;
    std::unique_ptr<CLoginDlg> login_;
    std::unique_ptr<CMorvexDlg> main_;
};

} // namespace

D7_SUITE_MAKES_NAMESPACES(EndToEndTest);

TEST_F(EndToEndTest, FromStartUpThroughLoginToATunnelAndBack) {
    // The login window: the first run downloads the node list and times it.
    CLoginDlg::Services loginServices = CLoginDlg::DefaultServices();
    loginServices.endProcessAfterUpdate = [] { ADD_FAILURE() << "no update was offered"; };
    login_ = std::make_unique<CLoginDlg>(nullptr, loginServices);
    login_->OnInitDialog();
    login_->show();
    ASSERT_TRUE(uitest::WaitUntil(
        [&] {
            return Text(*login_, CLoginDlg::kStatusLine) == QStringLiteral("网络检测完成，请登录");
        },
        60000));
    core::NodeTable& table = core::TheNodeTable();
    ASSERT_EQ(table.nodeCount(), 8);
    auto latency = [&](int index) { return table.node(index).latency; };
    EXPECT_GE(latency(1), 15);
    EXPECT_LT(latency(1), 60);
    EXPECT_GE(latency(2), 120);
    EXPECT_EQ(latency(3), core::LatencyNoReply);
    EXPECT_EQ(latency(6), core::LatencyNoReply) << "kind 2 is shown as not answering echo";

    Control<QLineEdit>(*login_, CLoginDlg::kUserNameEdit)->setText(QStringLiteral("demo"));
    Control<QLineEdit>(*login_, CLoginDlg::kPasswordEdit)->setText(QStringLiteral("demo123"));
    Click(*login_, CLoginDlg::kLoginButton);
    ASSERT_EQ(login_->result(), app::IDOK) << Text(*login_, CLoginDlg::kStatusLine).toStdString();
    const app::MainWindowHandOver handOver = login_->HandOver();
    EXPECT_EQ(handOver.userName, u"demo");
    EXPECT_EQ(handOver.password, u"demo123");
    EXPECT_EQ(handOver.validityText, u"2027-12-31");

    // The main window: its workers report, the first six nodes are offered.
    main_ = std::make_unique<CMorvexDlg>(handOver, nullptr, MainServices(), table,
                                         core::TheGameCatalogue(), process_);
    CMorvexDlg& window = *main_;
    // The game prompt is followed by the game list; the user closes it.
    bool gameListShown = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (shown->isVisible() && shown->objectName() == QStringLiteral("136")) {
                gameListShown = true;
                closer.stop();
                Click(*shown, ui::CGameList::kCloseButton);
                return;
            }
        }
    });
    closer.start();
    window.OnInitDialog();
    window.show();
    auto* nodes = Control<QComboBox>(window, CMorvexDlg::kNodeCombo);
    ASSERT_TRUE(uitest::WaitUntil([&] { return nodes->count() == 6; }, 30000));
    EXPECT_EQ(nodes->currentText(), QStringLiteral("电信一区"));
    EXPECT_EQ(table.choiceMode.load(), core::TableNodeChoice);
    EXPECT_EQ(Text(window, CMorvexDlg::kPublicAddressLabel), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Text(window, CMorvexDlg::kStatusLine), QStringLiteral("成功登录"));
    EXPECT_EQ(Text(window, CMorvexDlg::kBalanceLabel), QStringLiteral("35.5元"));
    EXPECT_TRUE(uitest::WaitUntil(
        [&] { return Text(window, CMorvexDlg::kProgressText) == QStringLiteral("读取ip完成"); }));
    EXPECT_TRUE(fs::exists(program_->File("seti.dat")));
    EXPECT_TRUE(fs::exists(home_.File("Desktop/D7overe.desktop")));
    // The demo account has service 19 and nothing is remembered yet: it is
    // asked for a game, and that is the only box of the whole run.
    EXPECT_EQ(boxes_.texts(), std::vector<std::u16string>{u"请选择游戏后加速！\n"});
    EXPECT_TRUE(uitest::WaitUntil([&] { return gameListShown; }));

    // Connect: the tunnel to the second node comes up with the typed credentials.
    nodes->setCurrentIndex(1);
    Click(window, CMorvexDlg::kConnectButton);
    ASSERT_EQ(window.session().connected(), 1);
    EXPECT_EQ(TunnelGateways(), std::vector<std::string>{"198.18.0.2"});
    // The password went to the plug-in as a secret, and nowhere else.
    EXPECT_NE(nm_->PluginLog().find("user': 'demo'"), std::string::npos) << nm_->PluginLog();
    EXPECT_NE(nm_->PluginLog().find("secret-keys=['password']"), std::string::npos);
    EXPECT_EQ(nm_->PluginLog().find("demo123"), std::string::npos);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(Text(window, CMorvexDlg::kStatusLine), QStringLiteral("电信二区"));
    ASSERT_NE(area_, nullptr);
    ASSERT_EQ(area_->adds.size(), 1u);
    EXPECT_EQ(area_->adds[0].balloonText, QStringLiteral("已连接服务器"));
    EXPECT_TRUE(uitest::WaitUntil(
        [&] { return Text(window, CMorvexDlg::kTimerBox) == QStringLiteral("00:00:01"); }));

    // The tray brings the window back; the disconnect button ends the tunnel.
    area_->onMouse(ui::WM_LBUTTONDOWN);
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.isVisible(); }));
    Click(window, CMorvexDlg::kDisconnectButton);
    EXPECT_EQ(window.session().connected(), 0);
    EXPECT_TRUE(TunnelGateways().empty());
    EXPECT_EQ(Text(window, CMorvexDlg::kStatusLine), QStringLiteral("连接断开"));

    // Connected again, the tunnel drops: the window shows it at once and waits
    // to redial; the disconnect button cancels the redial.
    Click(window, CMorvexDlg::kConnectButton);
    ASSERT_EQ(window.session().connected(), 1);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(nm_->KillPlugin("pptp"));
    ASSERT_TRUE(uitest::WaitUntil(
        [&] {
            return Text(window, CMorvexDlg::kStatusLine) ==
                   QStringLiteral("连接已断开，30秒后重新连接...");
        },
        5000));
    const auto shown = std::chrono::steady_clock::now() - killed;
    std::printf(
        "[ figure ] end to end: plug-in killed to the window showing the drop: %ld ms\n",
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(shown).count()));
    EXPECT_LT(shown, std::chrono::seconds(1));
    EXPECT_EQ(window.session().connected(), 0);
    EXPECT_TRUE(Control<QAbstractButton>(window, CMorvexDlg::kConnectButton)->isEnabled());
    EXPECT_FALSE(nodes->isEnabled()) << "the redial dials the same node";
    EXPECT_TRUE(TunnelGateways().empty());
    window.OnTrayCommand(ui::CMorvexTray::kShowWindow); // the tray menu's show command
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.isVisible(); }));
    Click(window, CMorvexDlg::kDisconnectButton);
    EXPECT_EQ(Text(window, CMorvexDlg::kStatusLine), QStringLiteral("连接断开"));
    EXPECT_TRUE(nodes->isEnabled());
    EXPECT_EQ(nm_->CountProfiles("D7overe"), 0);

    // Closing with the close button keeps the node for the next run.
    Click(window, CMorvexDlg::kCloseButton);
    EXPECT_EQ(window.result(), app::IDOK);
    EXPECT_EQ(platform::FromAnsi(core::Unscramble(program_->Read("user.dat"))),
              u";#198.18.0.2;电信二区;");
    EXPECT_EQ(boxes_.texts().size(), 1u);
}
