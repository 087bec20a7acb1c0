// The main window while a slow tunnel comes up through the real NetworkManager:
// it keeps handling its events (a timer on its thread every 20 ms stands for a
// window manager's ping), keeps a second command out, and its disconnect
// button cancels the dial; and a tunnel event during a modal window.
#include "UiWait.h"
#include "support/NamespaceSuites.h"
#include "support/ScopedEnv.h"
#include "support/qt/RecordingNotificationArea.h"
#include "support/qt/TickGaps.h"

#include "app/CMorvexApp.h"
#include "core/NodeTable.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/ManualClock.h"
#include "support/RealNetworkManager.h"
#include "support/RecordingPresenter.h"
#include "support/ShippedFiles.h"
#include "support/TempFolder.h"
#include "ui/CMorvexDlg.h"
#include "ui/CMorvexTray.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace fs = std::filesystem;
using ui::CMorvexDlg;

namespace {

class DialResponsivenessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = testsupport::RealNetworkManager::Unavailable(); !why.empty())
            GTEST_SKIP() << "Skipped: " << why;
        nm.emplace();
        ASSERT_TRUE(nm->running()) << nm->error();
        testsupport::CopyShippedFiles(folder);
        fs::create_directories(home.File("Desktop"));
        ASSERT_TRUE(service.running());
        origin.emplace(service.origin());
        table.AddNode(u"电信一区", u"10.77.0.1", u"", u"", 10);

        CMorvexDlg::Services services = CMorvexDlg::DefaultServices();
        services.startWorkers = [this](std::shared_ptr<app::WindowLink> link, core::NodeTable&) {
            workerLink = std::move(link);
        };
        services.makeRemoteAccess = [this] {
            platform::NetworkManagerRemoteAccess::Options options = CMorvexDlg::TunnelOptions();
            options.busAddress = nm->address();
            options.activationTimeout = std::chrono::seconds(20);
            return std::make_unique<platform::NetworkManagerRemoteAccess>(options);
        };
        services.makeAddressRenewal = [this] {
            return std::make_unique<platform::NetworkManagerAddressRenewal>(nm->address());
        };
        services.makeNotificationArea = [] {
            return std::make_unique<testsupport::RecordingNotificationArea>();
        };
        services.openInBrowser = [](const std::u16string&) {};
        services.runAbout = [](QWidget*) {};
        app::MainWindowHandOver account;
        account.userName = u"demo";
        account.password = u"demo123";
        account.serviceCode = 1;
        window = std::make_unique<CMorvexDlg>(account, nullptr, services, table, games, process);
        window->OnInitDialog();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_NE(workerLink, nullptr);
        workerLink->SendMessage(app::WM_SURVEY_DONE, 0, 12); // the nodes are offered
    }

    QAbstractButton* Button(int id) {
        return window->findChild<QAbstractButton*>(QString::number(id));
    }
    QString Status() { return window->findChild<QLabel*>(QString::number(1004))->text(); }
    static void Click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    int PluginConnects() {
        const std::string log = nm->PluginLog();
        int count = 0;
        for (std::size_t at = log.find(" Connect "); at != std::string::npos;
             at = log.find(" Connect ", at + 1))
            ++count;
        return count;
    }

    std::optional<testsupport::RealNetworkManager> nm;
    testsupport::ProgramFolder folder;
    testsupport::TempFolder home;
    testsupport::ScopedEnv homeEnv{"HOME", home.path()};
    testsupport::ScopedEnv configEnv{"XDG_CONFIG_HOME", home.File("config")};
    testsupport::DevService service;
    std::optional<testsupport::DevOrigin> origin;
    testsupport::RecordingPresenter boxes;
    core::NodeTable table;
    core::GameCatalogue games;
    testsupport::ManualClock clock;
    core::ProcessSessionState process{clock};
    std::shared_ptr<app::WindowLink> workerLink;
    std::unique_ptr<CMorvexDlg> window;
};

D7_SUITE_MAKES_NAMESPACES(DialResponsivenessTest);

TEST_F(DialResponsivenessTest, WindowAnswersDuringATenSecondActivationAndTakesNoSecondCommand) {
    nm->SetPlugin("pptp", "slow 10");
    // The window manager's ping: a tick on the window's thread every 20 ms, and
    // the window repaints.
    testsupport::TickGaps ping([this] { window->update(); });
    // While the dial runs: what the status line says, and a second connect.
    QString statusDuringDial;
    QTimer::singleShot(2000, [&] {
        statusDuringDial = Status();
        Click(Button(CMorvexDlg::kConnectButton));
        window->move(window->pos() + QPoint(5, 5));
    });
    QElapsedTimer dial;
    dial.start();
    Click(Button(CMorvexDlg::kConnectButton));
    const qint64 dialMs = dial.elapsed();
    ping.Stop();

    std::printf("[ figure ] 10 s activation: dial took %lld ms, %d ticks, longest gap between "
                "20 ms ticks %lld ms\n",
                static_cast<long long>(dialMs), ping.ticks(),
                static_cast<long long>(ping.longestGapMs()));
    ASSERT_EQ(window->session().connected(), 1);
    EXPECT_GE(dialMs, 10000);
    EXPECT_LT(ping.longestGapMs(), 200);
    EXPECT_EQ(statusDuringDial, QStringLiteral("正在连接... PPTP"));
    EXPECT_EQ(PluginConnects(), 1) << "the second connect was kept out";
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(DialResponsivenessTest, DisconnectButtonCancelsADialInProgress) {
    nm->SetPlugin("pptp", "hang");
    nm->SetPlugin("l2tp", "hang");
    QElapsedTimer sinceCancel;
    QTimer::singleShot(1000, [&] {
        ASSERT_TRUE(Button(CMorvexDlg::kDisconnectButton)->isVisible());
        sinceCancel.start();
        Click(Button(CMorvexDlg::kDisconnectButton));
    });
    Click(Button(CMorvexDlg::kConnectButton));
    ASSERT_TRUE(sinceCancel.isValid());
    std::printf("[ figure ] cancel to dial ended: %lld ms\n",
                static_cast<long long>(sinceCancel.elapsed()));
    EXPECT_LT(sinceCancel.elapsed(), 3000);
    EXPECT_EQ(window->session().connected(), 0);
    EXPECT_TRUE(boxes.texts().empty()) << "a cancel needs no message";
    EXPECT_TRUE(Button(CMorvexDlg::kConnectButton)->isVisible());
    EXPECT_EQ(nm->CountProfiles("D7overe"), 0);
    EXPECT_EQ(PluginConnects(), 1) << "L2TP was not tried after the cancel";
}

// The disconnect button hangs up and renews the addresses through NetworkManager
// while the window keeps handling its events.
TEST_F(DialResponsivenessTest, WindowAnswersWhileTheDisconnectButtonHangsUp) {
    Click(Button(CMorvexDlg::kConnectButton));
    ASSERT_EQ(window->session().connected(), 1);
    window->show(); // the dial put it in the tray
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    testsupport::TickGaps ping([this] { window->update(); });
    QElapsedTimer hangUp;
    hangUp.start();
    Click(Button(CMorvexDlg::kDisconnectButton));
    std::printf("[ figure ] disconnect: %lld ms, longest gap between 20 ms ticks %lld ms\n",
                static_cast<long long>(hangUp.elapsed()),
                static_cast<long long>(ping.longestGapMs()));
    EXPECT_EQ(window->session().connected(), 0);
    EXPECT_EQ(nm->ActivePathOf("D7overe"), "");
    EXPECT_LT(ping.longestGapMs(), 200);
}

// Closing the window while connected ends the tunnel and leaves no profile,
// with a timer tick still queued for the window (the hang-up lets the window's
// events run; under a loaded machine such a tick once reached a tray already gone).
TEST_F(DialResponsivenessTest, WindowGoingWhileConnectedEndsTheTunnelWithATickQueued) {
    Click(Button(CMorvexDlg::kConnectButton));
    ASSERT_EQ(window->session().connected(), 1);
    window->WorkerLink().SetControlText(core::MainControl::kTimerBox, u"00:00:07");
    window.reset();
    EXPECT_EQ(nm->CountProfiles("D7overe"), 0);
    EXPECT_EQ(nm->ActivePathOf("D7overe"), "");
}

// A message box that runs modally the way the real one does: its own event
// loop runs while it is open, and the window's command waits for it.
class ModalBoxes : public app::MessagePresenter {
  public:
    explicit ModalBoxes(std::function<void()> whileOpen)
        : whileOpen_(std::move(whileOpen)), previous_(app::SetMessagePresenter(this)) {}
    ~ModalBoxes() override { app::SetMessagePresenter(previous_); }
    void Present(std::u16string_view text, std::u16string_view, app::MessageIcon) override {
        texts.emplace_back(text);
        whileOpen_();
    }
    std::vector<std::u16string> texts;

  private:
    std::function<void()> whileOpen_;
    app::MessagePresenter* previous_;
};

// The tunnel drops while a modal window of a command is open (here the box
// that refuses the node list while connected): the drop waits for the
// command to end and is then shown, not lost.
TEST_F(DialResponsivenessTest, TunnelDropDuringAModalWindowIsHandledWhenItCloses) {
    Click(Button(CMorvexDlg::kConnectButton));
    ASSERT_EQ(window->session().connected(), 1);
    window->OnTrayCommand(ui::CMorvexTray::kShowWindow);
    ModalBoxes modal([&] {
        ASSERT_TRUE(nm->KillPlugin("pptp"));
        // Long enough for the drop to reach the window (within a second).
        QTest::qWait(2000);
        EXPECT_EQ(window->session().connected(), 1) << "handled inside the running command";
    });
    window->OnCommand(CMorvexDlg::kNodeListButton);
    ASSERT_EQ(modal.texts.size(), 1u);
    ASSERT_TRUE(uitest::WaitUntil([&] { return window->session().connected() == 0; }))
        << "the drop was lost";
    EXPECT_EQ(Status(), QStringLiteral("连接已断开，30秒后重新连接..."));
}

} // namespace
