// The real notification area with a real tray host (trayer) on a private X
// server: the watch hears of a host that comes after the program, the icon
// docks into it and leaves it, and real mouse clicks on the docked icon
// (through xdotool) become the tray's mouse messages; the first balloon
// points at the docked icon.
#include "tray/XChild.h"
#include "ui/QtNotificationArea.h"
#include "ui/UiWait.h"

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using ui::QtNotificationArea;

namespace {

std::optional<traytest::Child> StartTrayHost() {
    return traytest::Child::Start({"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                   "pixel", "--width", "96", "--heighttype", "pixel", "--height",
                                   "32", "--SetDockType", "true", "--expand", "false"});
}

// Runs xdotool on the tests' display and waits for it.
bool XDoTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::optional<traytest::Child> tool = traytest::Child::Start(argv);
    return tool && tool->Wait();
}

// The window Qt embeds into the tray host for the icon, while it is shown.
QWidget* DockedIcon() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QSystemTrayIconSys") && widget->isVisible())
            return widget;
    return nullptr;
}

// Qt's balloon of the icon's message, while it shows.
QWidget* Balloon() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QBalloonTip") && widget->isVisible())
            return widget;
    return nullptr;
}

ui::NotificationIcon Icon() {
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGreen);
    ui::NotificationIcon icon;
    icon.icon = QIcon(pixmap);
    icon.tip = QStringLiteral("已连接服务器");
    return icon;
}

} // namespace

TEST(QtNotificationAreaWithTrayHost, HostArrivalDockingAndRealClicks) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "no host before the test starts one";
    QtNotificationArea area;
    int rebuilt = 0;
    std::vector<unsigned> clicks;
    area.onRebuilt = [&] { ++rebuilt; };
    area.onMouse = [&](unsigned message) { clicks.push_back(message); };
    QSystemTrayIcon* tray = area.findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);

    std::optional<traytest::Child> host = StartTrayHost();
    ASSERT_TRUE(host.has_value());
    ASSERT_TRUE(uitest::WaitUntil([&] { return rebuilt > 0; }, 15000))
        << "the watch heard of the new host";
    EXPECT_EQ(rebuilt, 1);

    ui::NotificationIcon withBalloon = Icon();
    withBalloon.balloonTitle = QStringLiteral("D7overe");
    withBalloon.balloonText = QStringLiteral("已连接服务器");
    ASSERT_TRUE(area.Add(withBalloon));
    EXPECT_TRUE(tray->isVisible());
    ASSERT_TRUE(uitest::WaitUntil([&] { return DockedIcon() != nullptr; }, 10000))
        << "the icon docked in the host";
    // The balloon of the icon's first showing points at the icon, at the
    // screen's top right where the host sits, not at the screen's corner.
    ASSERT_TRUE(uitest::WaitUntil([&] { return Balloon() != nullptr; }, 5000));
    const QRect balloon = Balloon()->frameGeometry();
    const QRect icon = tray->geometry();
    EXPECT_LT(std::abs(balloon.center().x() - icon.center().x()), balloon.width())
        << "balloon at x " << balloon.x() << ", icon at x " << icon.x();
    Balloon()->close();
    // The pointer goes onto the docked icon's own window, as a user's would.
    const std::string window = std::to_string(DockedIcon()->winId());
    const std::string x = "11", y = "11";
    ASSERT_TRUE(XDoTool({"mousemove", "--window", window, x, y, "click", "1"}));
    ASSERT_TRUE(uitest::WaitUntil([&] { return !clicks.empty(); }, 5000));
    EXPECT_EQ(clicks.front(), ui::WM_LBUTTONDOWN);

    clicks.clear();
    ASSERT_TRUE(XDoTool({"mousemove", "--window", window, x, y, "click", "3"}));
    ASSERT_TRUE(uitest::WaitUntil([&] { return !clicks.empty(); }, 5000));
    EXPECT_EQ(clicks, std::vector<unsigned>{ui::WM_RBUTTONUP});

    clicks.clear();
    ASSERT_TRUE(XDoTool(
        {"mousemove", "--window", window, x, y, "click", "--repeat", "2", "--delay", "40", "1"}));
    ASSERT_TRUE(uitest::WaitUntil(
        [&] { return std::count(clicks.begin(), clicks.end(), ui::WM_LBUTTONDBLCLK) == 1; }, 5000));

    EXPECT_TRUE(area.Remove());
    EXPECT_TRUE(uitest::WaitUntil([&] { return DockedIcon() == nullptr; }, 5000))
        << "the icon left the host";
    EXPECT_FALSE(tray->isVisible());
    EXPECT_FALSE(area.Remove());
}
