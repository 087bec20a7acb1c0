// The main window's latency meter on the offscreen platform, fed by the real
// meter measuring nodes of the simulated ICMP network: its texts, its place
// beside the timer, the tray's tip, and that it shows only while connected.
#include "UiWait.h"
#include "support/NamespaceSuites.h"
#include "support/NetSim.h"
#include "support/ScopedEnv.h"
#include "support/ShippedFiles.h"
#include "support/TempFolder.h"
#include "support/qt/RecordingNotificationArea.h"

#include "app/CMorvexApp.h"
#include "core/TunnelLatencyMeter.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "ui/CMorvexDlg.h"
#include "ui/TunnelLatencyView.h"

#include <QImage>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

using namespace std::chrono_literals;
using core::TunnelState;
using ui::CMorvexDlg;

namespace {

constexpr const char* kAnswering = "198.18.0.1";
constexpr const char* kHalfLost = "198.18.0.2";
constexpr int kFarSide = 35;
constexpr int kTolerance = testsupport::kRoundTripSlackMs;

class MainWindowLatencyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = testsupport::NetSim::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << "needs the simulated ICMP network: " << why;
        network_ = std::make_unique<testsupport::NetSim>(std::vector<std::string>{
            std::string(kAnswering) + "=" + std::to_string(kFarSide),
            std::string(kHalfLost) + "=halfloss:" + std::to_string(kFarSide)});
        ASSERT_TRUE(network_->running()) << network_->error();
        inside_ = std::make_unique<testsupport::NetSim::Inside>(*network_);
        ASSERT_TRUE(inside_->entered());
        testsupport::CopyShippedFiles(folder);
    }

    void TearDown() override {
        meter.Stop();
        window.reset();
        inside_.reset();
        network_.reset();
    }

    CMorvexDlg::Services Services() {
        CMorvexDlg::Services services;
        services.startWorkers = [](std::shared_ptr<app::WindowLink>, core::NodeTable&) {};
        services.platformFamily = [] { return app::kSupportedPlatformFamily; };
        services.makeRemoteAccess = [] {
            platform::NetworkManagerRemoteAccess::Options options;
            options.busAddress = "unix:path=/nonexistent/d7overe-test-bus";
            return std::make_unique<platform::NetworkManagerRemoteAccess>(options);
        };
        services.makeAddressRenewal = [] {
            return std::make_unique<platform::NetworkManagerAddressRenewal>(
                "unix:path=/nonexistent/d7overe-test-bus");
        };
        services.makeNotificationArea = [this] {
            auto made = std::make_unique<testsupport::RecordingNotificationArea>();
            area = made.get();
            return made;
        };
        services.openInBrowser = [](const std::u16string&) {};
        return services;
    }

    CMorvexDlg& Open() {
        app::MainWindowHandOver account;
        account.userName = u"demo";
        account.validityText = u"2027-12-31";
        window = std::make_unique<CMorvexDlg>(account, nullptr, Services(), table, games, process);
        window->OnInitDialog();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    // The meter measures `peer` and hands each reading to the window on its
    // thread, as the session does.
    void Measure(const char* peer) {
        QPointer<CMorvexDlg> target(window.get());
        // The echoes leave from the simulated network's own address.
        meter.Start({::inet_addr("198.19.255.254"), ::inet_addr(peer)}, [this, target] {
            QMetaObject::invokeMethod(
                target.data(),
                [this, target] {
                    if (target)
                        target->ShowTunnelLatency(meter.Reading());
                },
                Qt::QueuedConnection);
        });
    }
    bool WaitForSamples(std::size_t count) {
        return uitest::WaitUntil(
            [&] { return window->latencyView().reading().samples.size() >= count; }, 15000);
    }

    testsupport::ProgramFolder folder;
    testsupport::TempFolder home;
    testsupport::ScopedEnv homeEnv{"HOME", home.path()};
    testsupport::ScopedEnv configEnv{"XDG_CONFIG_HOME", home.File("config")};
    core::NodeTable table;
    core::GameCatalogue games;
    core::ProcessSessionState process;
    core::TunnelLatencyMeter meter{{200ms, std::nullopt}};
    testsupport::RecordingNotificationArea* area = nullptr; // the window's
    std::unique_ptr<CMorvexDlg> window;

  private:
    std::unique_ptr<testsupport::NetSim> network_;
    std::unique_ptr<testsupport::NetSim::Inside> inside_;
};

} // namespace

D7_SUITE_MAKES_NAMESPACES(MainWindowLatencyTest);

TEST_F(MainWindowLatencyTest, ShowsTheRoundTripBesideTheTimerAndInTheTrayTip) {
    CMorvexDlg& dialog = Open();
    ui::TunnelLatencyView& view = dialog.latencyView();
    EXPECT_FALSE(view.isVisible()) << "nothing shows before a tunnel is up";
    dialog.InstallTrayIcon(core::TrayIconRequest{});
    dialog.ShowTunnelState(TunnelState::Connected, u"网通二区");
    Measure(kAnswering);
    ASSERT_TRUE(WaitForSamples(3));
    ASSERT_TRUE(view.isVisible());

    const QString value = view.valueText();
    ASSERT_TRUE(value.endsWith(QStringLiteral(" ms"))) << value.toStdString();
    EXPECT_NEAR(value.chopped(3).toInt(), kFarSide, kTolerance) << value.toStdString();
    EXPECT_EQ(view.lossText(), QStringLiteral("丢包 0%"));
    ASSERT_FALSE(area->updates.empty());
    EXPECT_TRUE(area->updates.back().tip.endsWith(QStringLiteral("\n延迟 ") + value))
        << area->updates.back().tip.toStdString();

    // Under the connect button, on the timer's row, beside it, inside the
    // window, and over no other control that shows.
    auto* timer = dialog.findChild<QLineEdit*>(QString::number(CMorvexDlg::kTimerBox));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isVisible());
    const QRect place = view.geometry();
    EXPECT_GE(place.top(), CMorvexDlg::kConnectPlace.bottom());
    EXPECT_EQ(place.top(), timer->geometry().top());
    // No higher than the timer: the skin's pictures below stay in view.
    EXPECT_EQ(place.bottom(), timer->geometry().bottom());
    EXPECT_FALSE(place.intersects(timer->geometry()));
    EXPECT_GE(place.left(), timer->geometry().right());
    EXPECT_TRUE(dialog.rect().contains(place));
    for (QWidget* other : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != &view && other->isVisible()) {
            EXPECT_FALSE(place.intersects(other->geometry())) << other->objectName().toStdString();
        }
    }
    // The graph has a slot for each second of the last minute, and the bars
    // are drawn in the skin's colour.
    EXPECT_GE(view.graphRect().width(), static_cast<int>(core::kTunnelSamplesKept) + 2);
    const QImage picture = view.grab().toImage();
    bool barSeen = false;
    for (int x = view.graphRect().left(); x <= view.graphRect().right() && !barSeen; ++x)
        barSeen = picture.pixelColor(x, view.graphRect().bottom() - 2) ==
                  ui::TunnelLatencyView::kBarColour;
    EXPECT_TRUE(barSeen);

    // The tunnel goes: the meter goes with it.
    meter.Stop();
    dialog.ShowTunnelLatency(meter.Reading());
    EXPECT_FALSE(view.isVisible());
    dialog.ShowTunnelState(TunnelState::Disconnected, u"");
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(area->updates.back().tip, QStringLiteral("连接断开"));
}

TEST_F(MainWindowLatencyTest, EverySecondEchoLostShowsHalfTheEchoesLost) {
    CMorvexDlg& dialog = Open();
    dialog.ShowTunnelState(TunnelState::Connected, u"网通二区");
    Measure(kHalfLost);
    // An even count of samples: every second one lost.
    ASSERT_TRUE(uitest::WaitUntil(
        [&] {
            const std::size_t count = dialog.latencyView().reading().samples.size();
            return count >= 6 && count % 2 == 0;
        },
        15000));
    meter.Stop();
    ui::TunnelLatencyView& view = dialog.latencyView();
    EXPECT_EQ(view.lossText(), QStringLiteral("丢包 50%"));
    EXPECT_NEAR(view.valueText().chopped(3).toInt(), kFarSide, kTolerance)
        << view.valueText().toStdString();
    // Lost echoes are marked in red at the top of the graph, as many as were lost.
    const QImage picture = view.grab().toImage();
    const int markRow = view.graphRect().top() + 2;
    int marks = 0;
    bool inMark = false;
    for (int x = view.graphRect().left(); x <= view.graphRect().right(); ++x) {
        const bool red = picture.pixelColor(x, markRow) == ui::TunnelLatencyView::kLostColour;
        marks += red && !inMark ? 1 : 0;
        inMark = red;
    }
    std::size_t lost = 0;
    for (const core::TunnelSample& sample : view.reading().samples)
        lost += sample.lost ? 1 : 0;
    EXPECT_EQ(marks, static_cast<int>(lost));

    // For a look at it: D7_LATENCY_SHOT=FILE.png saves the whole window.
    if (const char* shot = std::getenv("D7_LATENCY_SHOT"))
        dialog.grab().save(QString::fromLocal8Bit(shot));
}
