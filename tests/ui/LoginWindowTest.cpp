#include "UiInput.h"
#include "UiWait.h"
#include "support/ScopedEnv.h"

#include "app/CMorvexApp.h"
#include "app/Settings.h"
#include "core/NodeCache.h"
#include "core/NodeTable.h"
#include "net/CAccountStore.h"
#include "platform/RegistryStore.h"
#include "support/DevService.h"
#include "support/RecordingPresenter.h"
#include "support/ShippedFiles.h"
#include "support/TempFolder.h"
#include "support/TestPublisher.h"
#include "ui/CLoginDlg.h"
#include "ui/CSkinButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace fs = std::filesystem;
using ui::CLoginDlg;

namespace {

// Passes a worker's calls on to the window and keeps the texts it set.
class TextSpy : public app::WindowLink {
  public:
    std::shared_ptr<app::WindowLink> inner;
    void SetControlText(int controlId, std::u16string_view text) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.emplace_back(controlId, std::u16string(text));
        }
        inner->SetControlText(controlId, text);
    }
    void SetProgressPosition(int controlId, int position) override {
        inner->SetProgressPosition(controlId, position);
    }
    void SendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) override {
        inner->SendMessage(message, wParam, lParam);
    }
    bool Contains(int controlId, std::u16string_view text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [id, seen] : texts_)
            if (id == controlId && seen == text)
                return true;
        return false;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::u16string>> texts_;
};

using testsupport::ScopedEnv;

// The login window in a program folder holding the shipped skin, with its own
// registry and the reference service behind every address.
class LoginWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::CopySkin(folder);
        ASSERT_TRUE(service->running());
        origin.emplace(service->origin());
    }

    // The window with the network check recorded instead of run.
    CLoginDlg& Open() {
        CLoginDlg::Services services;
        services.startNetworkCheck = [this](std::shared_ptr<app::WindowLink> link) {
            links.push_back(std::move(link));
        };
        return Open(services);
    }
    // The window with the real network check.
    CLoginDlg& OpenWithNetworkCheck() { return Open(CLoginDlg::DefaultServices()); }
    // The node table lives for the whole run, as in the program: the real check
    // is tested once per process (CTest runs every test in its own).
    static bool NodeTableIsFresh() {
        return core::TheNodeTable().nodeCount() == 0 &&
               core::TheNodeTable().surveyState.load() == core::SurveyIdle;
    }

    CLoginDlg& Open(CLoginDlg::Services services) {
        services.endProcessAfterUpdate = [this] { ++processEnds; };
        windows.push_back(std::make_unique<CLoginDlg>(nullptr, services));
        CLoginDlg& window = *windows.back();
        window.OnInitDialog();
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return window;
    }

    static QLineEdit& Edit(CLoginDlg& window, int id) {
        auto* edit = window.findChild<QLineEdit*>(QString::number(id));
        EXPECT_NE(edit, nullptr) << id;
        return *edit;
    }
    static QCheckBox& RememberBox(CLoginDlg& window) {
        return *window.findChild<QCheckBox*>(QString::number(CLoginDlg::kRememberBox));
    }
    static QString Status(CLoginDlg& window) {
        return window.findChild<QLabel*>(QString::number(CLoginDlg::kStatusLine))->text();
    }
    static void Type(CLoginDlg& window, int id, const QString& text) {
        uitest::TypeInto(Edit(window, id), text);
    }
    static void Click(CLoginDlg& window, int id) {
        auto* button = window.findChild<QAbstractButton*>(QString::number(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    static void LogIn(CLoginDlg& window, const QString& user, const QString& password) {
        Type(window, CLoginDlg::kUserNameEdit, user);
        Type(window, CLoginDlg::kPasswordEdit, password);
        Click(window, CLoginDlg::kLoginButton);
    }

    testsupport::ProgramFolder folder;
    testsupport::TempFolder config;
    ScopedEnv registry{"XDG_CONFIG_HOME", config.path()};
    std::optional<testsupport::DevService> service{std::in_place};
    std::optional<testsupport::DevOrigin> origin;
    testsupport::RecordingPresenter boxes;
    std::vector<std::shared_ptr<app::WindowLink>> links;
    int processEnds = 0;
    std::vector<std::unique_ptr<CLoginDlg>> windows;
};

} // namespace

TEST_F(LoginWindowTest, OpensSkinnedWithEveryControlAndStartsTheNetworkCheck) {
    CLoginDlg& window = Open();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("D7overe"));
    EXPECT_EQ(window.size(), QSize(353, 241));
    EXPECT_FALSE(window.mask().isEmpty()); // the outline is cut
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window.mask().contains(QPoint(176, 120)));
    for (int id : {1007, 1008, 1009, 1011, 1012, 1013, 1014, 1020, 1021, 1036, 1046})
        EXPECT_NE(window.findChild<QWidget*>(QString::number(id)), nullptr) << id;
    // The skin placed the buttons (setting.ini) and gave them their tips.
    auto* login = window.findChild<ui::CSkinButton*>(QStringLiteral("1008"));
    EXPECT_EQ(login->geometry(), QRect(218, 186, 124, 30));
    EXPECT_FALSE(login->toolTip().isEmpty());
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("1013"))->isVisible());
    EXPECT_TRUE(Status(window).isEmpty());
    EXPECT_TRUE(Edit(window, 1007).text().isEmpty());
    EXPECT_FALSE(RememberBox(window).isChecked());
    EXPECT_TRUE(uitest::WaitUntil([&] { return Edit(window, 1007).hasFocus(); }));

    // The check reports through the window's link.
    ASSERT_EQ(links.size(), 1u);
    links[0]->SetControlText(CLoginDlg::kStatusLine, u"正在进行第一次运行网络检测...");
    EXPECT_EQ(Status(window), QStringLiteral("正在进行第一次运行网络检测..."));
    links[0]->SendMessage(app::WM_SURVEY_DONE, 0, 0);
    EXPECT_EQ(Status(window), QStringLiteral("网络检测完成，请登录"));
}

TEST_F(LoginWindowTest, FirstStartChecksTheNetworkAndSaysWhenTheNodesAreTimed) {
    // No "seti.dat" yet: the node list is downloaded and every node timed
    // (the reference service's nodes sit on loopback addresses).
    if (!NodeTableIsFresh())
        GTEST_SKIP() << "the node table was used by an earlier test of this process";
    // The check's texts are seen on their way to the window: on loopback the
    // nodes are timed so fast that the window may show the first text only
    // between two looks at it.
    auto seen = std::make_shared<TextSpy>();
    CLoginDlg::Services services = CLoginDlg::DefaultServices();
    services.startNetworkCheck = [start = services.startNetworkCheck,
                                  seen](std::shared_ptr<app::WindowLink> link) {
        seen->inner = std::move(link);
        start(seen);
    };
    CLoginDlg& window = Open(services);
    ASSERT_TRUE(uitest::WaitUntil(
        [&] { return Status(window) == QStringLiteral("网络检测完成，请登录"); }, 60000));
    EXPECT_TRUE(seen->Contains(CLoginDlg::kStatusLine, u"正在进行第一次运行网络检测..."));
    EXPECT_TRUE(uitest::WaitUntil([&] { return fs::exists(folder.File("seti.dat")); }, 20000));
    EXPECT_GT(core::TheNodeTable().nodeCount(), 0);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(LoginWindowTest, UpToDateCacheSaysWhenTheNetworkCheckIsDone) {
    if (!NodeTableIsFresh())
        GTEST_SKIP() << "the node table was used by an earlier test of this process";
    core::NodeTable cached;
    cached.AddNode(u"电信一区", u"127.0.0.11", u"", u"", 0);
    ASSERT_EQ(core::SaveNodeCache(cached), 1);
    app::WriteSetting(app::kInformationSection, u"ipver", u"20261216-1"); // the service's tag

    CLoginDlg& window = OpenWithNetworkCheck();
    ASSERT_TRUE(uitest::WaitUntil(
        [] { return core::TheNodeTable().surveyState.load() == core::SurveyDone; }, 30000));
    EXPECT_EQ(core::TheNodeTable().nodeCount(), 1);
    ASSERT_TRUE(uitest::WaitUntil(
        [&] { return Status(window) == QStringLiteral("网络检测完成，请登录"); }));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(LoginWindowTest, EmptyFieldsAreRefusedWithAWarningAndTheFocusInTheField) {
    CLoginDlg& window = Open();
    Click(window, CLoginDlg::kLoginButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, u"请输入用户名");
    EXPECT_EQ(boxes.boxes()[0].caption, u"Q7");
    EXPECT_EQ(boxes.boxes()[0].icon, app::MessageIcon::Warning);
    EXPECT_TRUE(uitest::WaitUntil([&] { return Edit(window, 1007).hasFocus(); }));

    Type(window, CLoginDlg::kUserNameEdit, QStringLiteral("demo"));
    Click(window, CLoginDlg::kLoginButton);
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(boxes.boxes()[1].text, u"请输入密码");
    EXPECT_EQ(boxes.boxes()[1].caption, u"Q7");
    EXPECT_TRUE(uitest::WaitUntil([&] { return Edit(window, 1009).hasFocus(); }));
    EXPECT_TRUE(Status(window).isEmpty()); // nothing was sent
    EXPECT_TRUE(window.isVisible());
}

TEST_F(LoginWindowTest, FailedLoginsKeepTheWindowOpenAndEachAttemptStartsAFreshRecord) {
    CLoginDlg& window = Open();
    LogIn(window, QStringLiteral("demo"), QStringLiteral("wrong"));
    EXPECT_EQ(Status(window), QStringLiteral("用户名或密码错误"));
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0], u"用户名或密码错误");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.result(), 0);
    EXPECT_EQ(Edit(window, 1007).text(), QStringLiteral("demo"));
    EXPECT_EQ(Edit(window, 1009).text(), QStringLiteral("wrong"));

    // The service is gone: the fresh record's own text, not the last one's.
    service.reset();
    Click(window, CLoginDlg::kLoginButton);
    EXPECT_EQ(Status(window), QStringLiteral("欢迎使用D7overe"));
    EXPECT_EQ(boxes.texts().back(), u"无法连接验证服务器.\n");
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(platform::ReadRegistryValue("account", "kolt1").has_value());
}

TEST_F(LoginWindowTest, SuccessfulLoginHandsTheTypedCredentialsToTheMainWindow) {
    CLoginDlg& window = Open();
    LogIn(window, QStringLiteral("demo"), QStringLiteral("demo123"));
    EXPECT_EQ(window.result(), app::IDOK);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(boxes.boxes().empty());

    const app::MainWindowHandOver handOver = window.HandOver();
    EXPECT_EQ(handOver.userName, u"demo");
    EXPECT_EQ(handOver.password, u"demo123");
    EXPECT_EQ(handOver.validityText, u"2027-12-31");
    EXPECT_EQ(handOver.balanceText, u"35.5元");
    EXPECT_EQ(handOver.serviceText, u"网游加速包月服务");
    EXPECT_EQ(handOver.serviceCode, 19);
    EXPECT_EQ(handOver.serviceCode2, 1);
    EXPECT_EQ(handOver.expired, 0);
    EXPECT_EQ(handOver.onlineElsewhere, 0);
    EXPECT_EQ(processEnds, 0);
}

TEST_F(LoginWindowTest, RememberedCredentialsFollowTheRememberBox) {
    {
        CLoginDlg& window = Open();
        Click(window, CLoginDlg::kRememberBox);
        EXPECT_EQ(window.rememberPassword(), 1);
        LogIn(window, QStringLiteral("demo"), QStringLiteral("demo123"));
        ASSERT_EQ(window.result(), app::IDOK);
    }
    {
        // The next start fills both fields and ticks the box; an unticked
        // login then forgets the user name as well as the password.
        CLoginDlg& window = Open();
        EXPECT_EQ(Edit(window, 1007).text(), QStringLiteral("demo"));
        EXPECT_EQ(Edit(window, 1009).text(), QStringLiteral("demo123"));
        EXPECT_TRUE(RememberBox(window).isChecked());
        EXPECT_EQ(window.rememberPassword(), 1);
        Click(window, CLoginDlg::kRememberBox);
        EXPECT_EQ(window.rememberPassword(), 0);
        Click(window, CLoginDlg::kLoginButton);
        ASSERT_EQ(window.result(), app::IDOK);
        EXPECT_EQ(window.HandOver().password, u"demo123");
    }
    {
        CLoginDlg& window = Open();
        EXPECT_TRUE(Edit(window, 1007).text().isEmpty());
        EXPECT_TRUE(Edit(window, 1009).text().isEmpty());
        EXPECT_FALSE(RememberBox(window).isChecked());
    }
    // A user name without a password shows with the box unticked.
    net::CAccountStore::WriteUserName("用户");
    CLoginDlg& window = Open();
    EXPECT_EQ(Edit(window, 1007).text(), QStringLiteral("用户"));
    EXPECT_FALSE(RememberBox(window).isChecked());
    EXPECT_EQ(window.rememberPassword(), 0);
}

TEST_F(LoginWindowTest, ClickAreaBesideTheFieldsTogglesTheRememberBox) {
    CLoginDlg& window = Open();
    struct Case {
        QPoint at;
        bool toggles;
    };
    // The area's first row (y 140) is the user name field's last and its last
    // row (y 153) the password field's first: clicks there go to the fields.
    const Case cases[] = {{{220, 145}, true},  {{208, 141}, true},  {{234, 152}, true},
                          {{208, 140}, false}, {{234, 153}, false}, {{207, 145}, false},
                          {{235, 145}, false}, {{220, 154}, false}, {{20, 20}, false}};
    for (const Case& c : cases) {
        const bool before = RememberBox(window).isChecked();
        // The click goes where the user's would: to the control under the
        // point, if any, so a control covering the area fails the case.
        QWidget* target = window.childAt(c.at);
        if (target == nullptr)
            target = &window;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, c.at));
        EXPECT_EQ(RememberBox(window).isChecked(), before != c.toggles)
            << c.at.x() << "," << c.at.y();
        EXPECT_EQ(window.rememberPassword(), RememberBox(window).isChecked() ? 1 : 0);
    }
}

TEST_F(LoginWindowTest, EnterInThePasswordLogsInOtherwiseEnterAndEscapeDoNothing) {
    CLoginDlg& window = Open();
    Type(window, CLoginDlg::kUserNameEdit, QStringLiteral("demo"));
    Type(window, CLoginDlg::kPasswordEdit, QStringLiteral("demo123"));
    Edit(window, CLoginDlg::kUserNameEdit).setFocus();
    QTest::keyClick(&Edit(window, CLoginDlg::kUserNameEdit), Qt::Key_Return);
    QTest::keyClick(&Edit(window, CLoginDlg::kUserNameEdit), Qt::Key_Enter);
    for (int id : {CLoginDlg::kUserNameEdit, CLoginDlg::kPasswordEdit})
        QTest::keyClick(&Edit(window, id), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.result(), 0);
    EXPECT_TRUE(Status(window).isEmpty()); // no login started

    // Enter in the password field is the login button.
    Edit(window, CLoginDlg::kPasswordEdit).setFocus();
    QTest::keyClick(&Edit(window, CLoginDlg::kPasswordEdit), Qt::Key_Return);
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.result() == app::IDOK; }));
    EXPECT_EQ(window.HandOver().userName, u"demo");
}

TEST_F(LoginWindowTest, ClosingCancels) {
    CLoginDlg& window = Open();

    Click(window, CLoginDlg::kCloseButton);
    EXPECT_EQ(window.result(), app::IDCANCEL);

    CLoginDlg& second = Open();
    second.close(); // closing through the system
    EXPECT_FALSE(second.isVisible());
    EXPECT_NE(second.result(), app::IDOK);
}

TEST_F(LoginWindowTest, LoginThatAsksForAnUpdateRunsItAndEndsWithoutSaving) {
    // The reference service's update is signed with the test key, which only
    // this test's settings trust.
    testsupport::TrustTestPublisher();
    net::CAccountStore::WriteUserName("keep");
    CLoginDlg& window = Open();
    Edit(window, 1007).clear();
    RememberBox(window).setChecked(true);
    LogIn(window, QStringLiteral("update"), QStringLiteral("demo123"));
    EXPECT_EQ(processEnds, 1);
    EXPECT_EQ(Status(window), QStringLiteral("服务器有可以更新程序..."));
    EXPECT_TRUE(fs::exists(folder.File("update.exe")));
    EXPECT_EQ(window.result(), 0); // no main window
    char userName[net::CAccountStore::kValueCapacity];
    net::CAccountStore::ReadUserName(userName, sizeof userName);
    EXPECT_STREQ(userName, "keep"); // nothing saved
}

TEST_F(LoginWindowTest, PageButtonsOpenTheirPagesInTheBrowser) {
    // A stand-in browser that writes down what it was asked to open.
    const std::string opened = folder.File("opened.txt");
    folder.Write("browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
    fs::permissions(folder.File("browser.sh"), fs::perms::owner_all);
    ScopedEnv browser("D7OVERE_URL_OPENER", folder.File("browser.sh"));

    CLoginDlg& window = Open();
    for (int id : {CLoginDlg::kRegisterButton, CLoginDlg::kFindPasswordButton,
                   CLoginDlg::kHomeButton, CLoginDlg::kTopUpButton}) {
        const std::size_t before = folder.Read("opened.txt").size();
        Click(window, id);
        ASSERT_TRUE(uitest::WaitUntil([&] { return folder.Read("opened.txt").size() > before; }))
            << id;
    }
    const std::string origin = service->origin();
    EXPECT_EQ(folder.Read("opened.txt"), origin + "/home/hyzx.html\n" + origin +
                                             "/home/lxwm.html\n" + origin + "/partner/\n" + origin +
                                             "/partner/login2.asp\n");
}

// Renders the window in each state the user meets; with D7_SCREENSHOT_DIR set
// the pictures are saved there as PNG for a person to look at.
TEST_F(LoginWindowTest, RendersEachState) {
    const char* saveTo = std::getenv("D7_SCREENSHOT_DIR");
    CLoginDlg& window = Open();
    auto shoot = [&](const char* name) {
        QApplication::processEvents();
        // The window as the desktop shows it: only what the outline keeps.
        const QImage painted = window.grab().toImage();
        EXPECT_EQ(painted.size(), QSize(353, 241)) << name;
        QImage shot(painted.size(), QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        {
            QPainter clipped(&shot);
            clipped.setClipRegion(window.mask());
            clipped.drawImage(0, 0, painted);
        }
        EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0) << name; // rounded corners
        EXPECT_EQ(qAlpha(shot.pixel(352, 240)), 0) << name;
        // The skin is painted: the banner is dark, the form light.
        EXPECT_LT(shot.pixelColor(176, 50).lightness(), 110) << name;
        EXPECT_GT(shot.pixelColor(176, 205).lightness(), 200) << name;
        if (saveTo != nullptr) {
            const QString file = QDir(QString::fromLocal8Bit(saveTo))
                                     .filePath(QStringLiteral("login_%1.png").arg(name));
            EXPECT_TRUE(shot.save(file)) << name;
        }
    };
    shoot("1_open");

    Type(window, CLoginDlg::kUserNameEdit, QStringLiteral("玩家demo"));
    Type(window, CLoginDlg::kPasswordEdit, QStringLiteral("secret"));
    Click(window, CLoginDlg::kRememberBox);
    links.at(0)->SetControlText(CLoginDlg::kStatusLine, u"正在进行第一次运行网络检测...");
    shoot("2_network_check");
    links.at(0)->SendMessage(app::WM_SURVEY_DONE, 0, 0);
    shoot("3_ready");

    Click(window, CLoginDlg::kLoginButton);
    ASSERT_EQ(Status(window), QStringLiteral("用户名或密码错误"));
    shoot("4_failed");

    auto* login = window.findChild<ui::CSkinButton*>(QStringLiteral("1008"));
    QTest::mouseMove(&window, QPoint(20, 200));
    QTest::mouseMove(login, login->rect().center());
    ASSERT_TRUE(login->hovered());
    shoot("5_hover");
    QTest::mousePress(login, Qt::LeftButton, {}, QPoint(5, 5));
    shoot("6_pressed");
    QTest::mouseMove(login, QPoint(-30, 5)); // dragged off: no click on release
    QTest::mouseRelease(login, Qt::LeftButton, {}, QPoint(-30, 5));

    window.SetStatusText(u"服务器有可以更新程序...");
    shoot("7_update");
}
