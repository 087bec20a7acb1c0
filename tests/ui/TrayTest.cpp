#include "support/qt/RecordingNotificationArea.h"
#include "ui/CMorvexTray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

#include <vector>

using namespace ui;

namespace {

using RecordingArea = testsupport::RecordingNotificationArea;

// The main window's part: it alternates the default as the window hides and shows.
class MainWindowStandIn : public TrayCommandTarget {
  public:
    // Registers itself as the application's main window, the target for tray commands, and
    // unregisters on destruction so that later tests start without one.
    explicit MainWindowStandIn(CSystemTray& tray) : tray_(tray) { SetApplicationMainWindow(this); }
    ~MainWindowStandIn() override { SetApplicationMainWindow(nullptr); }
    // Each command is recorded, then the default becomes the opposite command, so the next left
    // click sends the other one.
    void OnTrayCommand(int command) override {
        commands.push_back(command);
        if (command == CMorvexTray::kShowWindow)
            tray_.SetDefaultCommand(CMorvexTray::kHideWindow, false);
        if (command == CMorvexTray::kHideWindow)
            tray_.SetDefaultCommand(CMorvexTray::kShowWindow, false);
    }
    std::vector<int> commands;

  private:
    CSystemTray& tray_;
};

// A tray whose menu is "shown" by the test: it records what the user would see
// and picks an item.
class ScriptedTray : public CMorvexTray {
  public:
    using CMorvexTray::CMorvexTray;
    QStringList seenTexts;
    QString seenDefault;
    int pick = 0;

  protected:
    QAction* TrackMenu(QMenu& menu, const QPoint&) override {
        for (QAction* action : menu.actions())
            seenTexts << (action->isSeparator() ? "-" : action->text());
        seenDefault = menu.defaultAction() ? menu.defaultAction()->text() : QString();
        return FindCommand(menu, pick);
    }
};

int InstallAsTheClientDoes(CSystemTray& tray) {
    // The final 20 is a balloon timeout in seconds; the recorded timeout is 20000 ms.
    return tray.Install(nullptr, 0x465, QString::fromUtf16(u"已连接服务器"), QIcon(),
                        CSystemTray::kMenuId, false, QString::fromUtf16(u"已连接服务器"),
                        QStringLiteral("D7overe"), 2, 20);
}

void Drain() {
    QCoreApplication::processEvents();
}

} // namespace

TEST(Tray, InstallShowsIconWithWarningBalloonOnceAndRemovesItWhenDestroyed) {
    RecordingArea area;
    {
        CMorvexTray tray(area);
        EXPECT_TRUE(area.adds.empty()); // no icon before the first connection
        ASSERT_EQ(InstallAsTheClientDoes(tray), 1);
        ASSERT_EQ(area.adds.size(), 1u);
        EXPECT_EQ(area.adds[0].tip, QString::fromUtf16(u"已连接服务器"));
        EXPECT_EQ(area.adds[0].balloonText, QString::fromUtf16(u"已连接服务器"));
        EXPECT_EQ(area.adds[0].balloonTitle, QStringLiteral("D7overe"));
        EXPECT_EQ(area.adds[0].balloonIconFlags, 2u);
        EXPECT_EQ(area.adds[0].balloonTimeoutMs, 20000);
        EXPECT_FALSE(tray.removed());

        // The tray host restarts: the icon comes back, without the balloon.
        area.shown = false;
        area.onRebuilt();
        ASSERT_EQ(area.adds.size(), 2u);
        EXPECT_TRUE(area.adds[1].balloonText.isEmpty());
        EXPECT_EQ(area.adds[1].tip, area.adds[0].tip);
    }
    // Leaving the scope destroys the tray, which removes the icon exactly once.
    EXPECT_EQ(area.removes, 1);
    EXPECT_FALSE(area.shown);
}

TEST(Tray, RefusedAddCountsAsHiddenAndIsNotRetried) {
    RecordingArea area;
    area.refuseAdds = true;
    CMorvexTray tray(area);
    EXPECT_EQ(InstallAsTheClientDoes(tray), 0);
    EXPECT_TRUE(tray.hidden());
    EXPECT_TRUE(tray.removed());
    area.refuseAdds = false;
    area.onRebuilt();
    // Only the refused first add is recorded; the rebuild adds nothing.
    EXPECT_EQ(area.adds.size(), 1u); // the rebuild does not bring a refused icon back
}

TEST(Tray, LeftClicksAlternateShowAndHideAndDoubleClickSendsTwice) {
    RecordingArea area;
    CMorvexTray tray(area);
    MainWindowStandIn window(tray);
    InstallAsTheClientDoes(tray);
    for (int click = 0; click < 3; ++click) {
        area.onMouse(WM_LBUTTONDOWN);
        Drain();
    }
    EXPECT_EQ(window.commands, (std::vector<int>{32779, 32780, 32779}));
    window.commands.clear();
    area.onMouse(WM_LBUTTONDOWN); // a double-click is a press followed by the double-click
    Drain();
    area.onMouse(WM_LBUTTONDBLCLK);
    Drain();
    // The press sends hide after the earlier show, and the double-click then sends a second
    // command, show.
    EXPECT_EQ(window.commands, (std::vector<int>{32780, 32779}));
}

TEST(Tray, ClicksOnAnotherIconOrWithoutMainWindowDoNothing) {
    RecordingArea area;
    CMorvexTray tray(area);
    InstallAsTheClientDoes(tray);
    // The call returns 0 while no main window is registered, even for the tray's own icon.
    EXPECT_EQ(tray.OnIconEvent(CSystemTray::kMenuId, WM_LBUTTONDOWN), 0); // no main window yet
    MainWindowStandIn window(tray);
    EXPECT_EQ(tray.OnIconEvent(131, WM_LBUTTONDOWN), 0);
    // An event for the tray's own icon is handled and returns 1, but a mouse move sends no
    // command.
    EXPECT_EQ(tray.OnIconEvent(CSystemTray::kMenuId, 0x200), 1); // a move: nothing sent
    Drain();
    EXPECT_TRUE(window.commands.empty());
}

TEST(Tray, RightClickMenuShowsItsTextsWithDefaultAndDeliversTheChoice) {
    RecordingArea area;
    ScriptedTray tray(area);
    MainWindowStandIn window(tray);
    InstallAsTheClientDoes(tray);
    tray.SetTunnelState(core::TunnelState::Connected);
    tray.pick = CMorvexTray::kShowWindow;
    area.onMouse(WM_RBUTTONUP);
    EXPECT_EQ(tray.seenTexts,
              QStringList({QString::fromUtf16(u"显示窗口"), QString::fromUtf16(u"缩小窗口"), "-",
                           QString::fromUtf16(u"断开连接"), "-", QString::fromUtf16(u"退出")}));
    EXPECT_EQ(tray.seenDefault, QString::fromUtf16(u"显示窗口")); // position 0 at first

    tray.pick = CMorvexTray::kDisconnect;
    area.onMouse(WM_RBUTTONUP);
    // The first pick was delivered during the first menu and swapped the default to hide, which
    // the second menu then shows.
    EXPECT_EQ(window.commands, (std::vector<int>{32779, 32776}));
    EXPECT_EQ(tray.seenDefault,
              QString::fromUtf16(u"缩小窗口")); // after 32779 the default is 32780
}

TEST(Tray, NoIconShowsBeforeItIsInstalledWhateverTheDesktopDoes) {
    RecordingArea area;
    CMorvexTray tray(area);
    // The tray host appears, the work area changes, a tip or a balloon is asked for.
    area.onRebuilt();
    area.onWorkAreaChanged();
    tray.SetTip(QStringLiteral("连接断开"));
    tray.ShowBalloon(QStringLiteral("D7overe"), QStringLiteral("已断开连接"), 1, 10);
    // Neither the desktop events nor the tip and balloon calls reach the area before Install.
    EXPECT_TRUE(area.adds.empty());
    EXPECT_TRUE(area.updates.empty());
    EXPECT_FALSE(tray.showing());

    ASSERT_EQ(InstallAsTheClientDoes(tray), 1);
    EXPECT_TRUE(tray.showing());
    tray.SetTip(QStringLiteral("连接断开"));
    ASSERT_EQ(area.updates.size(), 1u);
    EXPECT_EQ(area.updates[0].tip, QStringLiteral("连接断开"));
    // After Install, a tip change makes one update that carries no balloon.
    EXPECT_TRUE(area.updates[0].balloonText.isEmpty());
}
