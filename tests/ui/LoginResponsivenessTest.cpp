// The login window while the service answers slowly: the exchange runs beside
// the window, which keeps handling its events (a timer on its thread every
// 20 ms stands for the desktop's ping), shows the seconds passing, takes no
// input and starts no second login; closing it ends the login at once.
#include "UiInput.h"
#include "UiWait.h"
#include "support/ScopedEnv.h"

#include "app/CMorvexApp.h"
#include "net/CAccountStore.h"
#include "net/CHttpClient.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/RecordingPresenter.h"
#include "support/ShippedFiles.h"
#include "support/TempFolder.h"
#include "support/TestPublisher.h"
#include "support/qt/TickGaps.h"
#include "ui/CLoginDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace fs = std::filesystem;
using ui::CLoginDlg;

namespace {

// Both the identity check and the update download are held back by this many milliseconds, and the
// checks below derive from it: at 3000 ms a login lasts at least 3000 ms, the update run at least
// 6000 ms, and more than 3000 / 200 = 15 paints are expected.
constexpr int kDelayMs = 3000;

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes each paint on to the widget, so counting never changes what is
        // drawn.
        return false;
    }
};

class LoginResponsivenessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::CopySkin(folder);
        ASSERT_TRUE(service.running());
        origin.emplace(service.origin());
        OpenWindow();
    }

    void OpenWindow() {
        CLoginDlg::Services services;
        // The network check is left empty so that only the login exchange takes time. Ending the
        // process after an update is only counted, and the update test expects exactly one.
        services.startNetworkCheck = [](std::shared_ptr<app::WindowLink>) {};
        services.endProcessAfterUpdate = [this] { ++processEnds; };
        window = std::make_unique<CLoginDlg>(nullptr, services);
        window->OnInitDialog();
        window->show();
        // An assertion here returns only from this helper, not from the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QLineEdit& Edit(int id) { return *window->findChild<QLineEdit*>(QString::number(id)); }
    QString Status() {
        return window->findChild<QLabel*>(QString::number(CLoginDlg::kStatusLine))->text();
    }
    void Click(int id) {
        auto* button = window->findChild<QAbstractButton*>(QString::number(id));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void TypeCredentials(const QString& user) {
        uitest::TypeInto(Edit(CLoginDlg::kUserNameEdit), user);
        uitest::TypeInto(Edit(CLoginDlg::kPasswordEdit), QStringLiteral("demo123"));
    }
    // Logs in and, `afterMs` into the exchange, runs `during`.
    void LogInWhile(int afterMs, const std::function<void()>& during) {
        // The timer is armed before the click because the click returns only once the exchange has
        // ended, as the elapsed times measured after this call rely on. The window is the timer's
        // context, so the timer fires only while its thread keeps handling events.
        QTimer::singleShot(afterMs, window.get(), during);
        Click(CLoginDlg::kLoginButton);
    }
    // Asks the service's development endpoint how many identity checks it has received. It returns
    // -1 when opening or reading fails. The zeroed 32-byte body keeps the text terminated for atoi
    // when the reply is shorter.
    int IdentityChecks() {
        net::CHttpClient client;
        char body[32] = {};
        char16_t headers[1024] = {};
        std::size_t length = 0;
        if (client.Open(platform::FromUtf8(service.origin() + "/_dev/identity-checks"),
                        net::kRequestGet) == 0 ||
            client.ReadReply(headers, sizeof headers, body, sizeof body, length) == 0)
            return -1;
        return std::atoi(body);
    }

    testsupport::ProgramFolder folder;
    testsupport::TempFolder config;
    // Points the configuration folder at a temporary folder for the length of each test.
    testsupport::ScopedEnv registry{"XDG_CONFIG_HOME", config.path()};
    // The delays apply only to the identity check and the update download, so other requests
    // answer at once.
    testsupport::DevService service{
        D7_DEVSERVICE_DATA,
        {},
        {"--delay", "/Checktheuseridentity.asp=" + std::to_string(kDelayMs), "--delay",
         "/update.exe=" + std::to_string(kDelayMs)}};
    std::optional<testsupport::DevOrigin> origin;
    testsupport::RecordingPresenter boxes;
    int processEnds = 0;
    std::unique_ptr<CLoginDlg> window;
};

TEST_F(LoginResponsivenessTest, SlowLoginKeepsTheWindowAnsweringIgnoresInputAndCompletes) {
    TypeCredentials(QStringLiteral("demo"));
    PaintCounter paints(*window);
    // Each 20 ms tick asks for a repaint. The longest gap between ticks shows whether the window's
    // thread was ever blocked during the exchange.
    testsupport::TickGaps ping([this] { window->update(); });
    QString statusDuring;
    QElapsedTimer login;
    login.start();
    // At 2200 ms into the 3000 ms exchange the status line should count 1 or 2 seconds, which is
    // what the pattern checked below accepts.
    LogInWhile(2200, [&] {
        statusDuring = Status();
        // Everything a user might try meanwhile is ignored.
        QTest::keyClicks(&Edit(CLoginDlg::kUserNameEdit), QStringLiteral("x"));
        QTest::keyClick(&Edit(CLoginDlg::kPasswordEdit), Qt::Key_Return);
        Click(CLoginDlg::kLoginButton);
        // A click on the remember area would normally toggle remembering, and during the login it
        // must do nothing.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, CLoginDlg::kRememberClickArea.center());
        window->move(window->pos() + QPoint(7, 7)); // dragged by the desktop
    });
    const qint64 loginMs = login.elapsed();
    std::printf("[ figure ] %d ms login: %lld ms, %d ticks, longest gap between 20 ms ticks "
                "%lld ms, %d paints\n",
                kDelayMs, static_cast<long long>(loginMs), ping.ticks(),
                static_cast<long long>(ping.longestGapMs()), paints.paints);

    EXPECT_GE(loginMs, kDelayMs);
    EXPECT_LT(ping.longestGapMs(), 200);
    EXPECT_GT(paints.paints, kDelayMs / 200);
    EXPECT_TRUE(statusDuring.contains(QRegularExpression(QStringLiteral("^正在登陆\\.\\. [12]秒$"))))
        << statusDuring.toStdString();
    EXPECT_EQ(window->result(), app::IDOK) << "the login completes as before";
    EXPECT_EQ(Edit(CLoginDlg::kUserNameEdit).text(), QStringLiteral("demo")) << "x was ignored";
    // A count of 1 shows that neither the Return key nor the second click started another
    // exchange.
    EXPECT_EQ(IdentityChecks(), 1) << "no second login started";
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(LoginResponsivenessTest, SlowUpdateDownloadKeepsTheWindowAnswering) {
    testsupport::TrustTestPublisher();
    TypeCredentials(QStringLiteral("update"));
    testsupport::TickGaps ping([this] { window->update(); });
    QString statusDuring;
    QElapsedTimer whole;
    whole.start();
    // The login takes kDelayMs, then the download as long again.
    LogInWhile(kDelayMs + 1500, [&] {
        statusDuring = Status();
        // The close comes while the update is downloading, and the count of process ends stays at
        // one.
        Click(CLoginDlg::kCloseButton); // the process ends after the update anyway
    });
    std::printf("[ figure ] %d ms login and %d ms download: %lld ms, longest gap %lld ms\n",
                kDelayMs, kDelayMs, static_cast<long long>(whole.elapsed()),
                static_cast<long long>(ping.longestGapMs()));
    EXPECT_GE(whole.elapsed(), 2 * kDelayMs);
    EXPECT_LT(ping.longestGapMs(), 200);
    EXPECT_TRUE(statusDuring.contains(
        QRegularExpression(QStringLiteral("^服务器有可以更新程序\\.\\.\\. [1-3]秒$"))))
        << statusDuring.toStdString();
    EXPECT_EQ(processEnds, 1);
    EXPECT_TRUE(fs::exists(folder.File("update.exe")));
    EXPECT_TRUE(boxes.texts().empty());
}

// Closing during a login, by the close button or through the system, ends the
// window at once: the exchange stops, nothing is shown and nothing saved.
TEST_F(LoginResponsivenessTest, ClosingDuringASlowLoginEndsItAtOnce) {
    const std::pair<const char*, std::function<void(CLoginDlg&)>> ways[] = {
        {"close button",
         [](CLoginDlg& w) {
             auto* close = w.findChild<QAbstractButton*>(QString::number(CLoginDlg::kCloseButton));
             QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
         }},
        {"system", [](CLoginDlg& w) { w.close(); }},
    };
    for (const auto& [way, closeIt] : ways) {
        SCOPED_TRACE(way);
        // The window is reset at the end of each pass, so the first pass uses the window from
        // SetUp and later passes open a new one.
        if (!window)
            OpenWindow();
        // Stores "keep" beforehand; finding it unchanged afterwards shows that the typed "demo"
        // was never saved.
        net::CAccountStore::WriteUserName("keep");
        TypeCredentials(QStringLiteral("demo"));
        QElapsedTimer sinceClose;
        bool hiddenAtOnce = false;
        // The close comes 1000 ms into the 3000 ms delay. An end in under 1000 ms after it means
        // the exchange was abandoned rather than waited out.
        LogInWhile(1000, [&] {
            sinceClose.start();
            closeIt(*window);
            hiddenAtOnce = !window->isVisible();
        });
        std::printf("[ figure ] %s: close to login ended %lld ms\n", way,
                    static_cast<long long>(sinceClose.elapsed()));
        EXPECT_TRUE(hiddenAtOnce);
        EXPECT_LT(sinceClose.elapsed(), 1000);
        EXPECT_EQ(window->result(), app::IDCANCEL);
        EXPECT_TRUE(boxes.texts().empty());
        char userName[net::CAccountStore::kValueCapacity];
        net::CAccountStore::ReadUserName(userName, sizeof userName);
        EXPECT_STREQ(userName, "keep");
        window.reset();
    }
}

} // namespace
