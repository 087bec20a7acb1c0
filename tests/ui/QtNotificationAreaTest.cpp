// The real notification area (QSystemTrayIcon) on the test platform, which
// has no tray host: the clicks Qt reports become the tray's mouse messages,
// the icon is shown and taken away, texts are shown literally, and the host
// is watched for.
#include "ui/QtNotificationArea.h"

#include <QEventLoop>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

using ui::QtNotificationArea;

namespace {

QSystemTrayIcon& TrayIconOf(QtNotificationArea& area) {
    auto* icon = area.findChild<QSystemTrayIcon*>();
    EXPECT_NE(icon, nullptr);
    return *icon;
}

ui::NotificationIcon Icon(const QString& tip) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::blue);
    ui::NotificationIcon icon;
    icon.icon = QIcon(pixmap);
    icon.tip = tip;
    return icon;
}

// What a rich-text reader shows of `text`.
QString Shown(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

} // namespace

TEST(QtNotificationArea, ClickKindsBecomeTheTrayMessages) {
    QtNotificationArea area;
    std::vector<unsigned> seen;
    area.onMouse = [&](unsigned message) { seen.push_back(message); };
    QSystemTrayIcon& tray = TrayIconOf(area);
    emit tray.activated(QSystemTrayIcon::Trigger);
    emit tray.activated(QSystemTrayIcon::DoubleClick);
    emit tray.activated(QSystemTrayIcon::Context);
    emit tray.activated(QSystemTrayIcon::MiddleClick); // not a click the tray knows
    emit tray.activated(QSystemTrayIcon::Unknown);
    EXPECT_EQ(seen,
              (std::vector<unsigned>{ui::WM_LBUTTONDOWN, ui::WM_LBUTTONDBLCLK, ui::WM_RBUTTONUP}));

    area.onMouse = nullptr; // no receiver: clicks are dropped
    emit tray.activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(QtNotificationArea, WithoutATrayHostTheIconIsRefusedAndNothingShows) {
    // The window then stays in reach another way; a hidden icon would leave
    // it nowhere. (With a host: tests/tray.)
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QtNotificationArea area;
    QSystemTrayIcon& tray = TrayIconOf(area);
    ui::NotificationIcon icon = Icon(QStringLiteral("已连接服务器"));
    icon.balloonText = QStringLiteral("已连接服务器");
    EXPECT_FALSE(area.Add(icon));
    EXPECT_FALSE(tray.isVisible());
    EXPECT_FALSE(area.Remove()) << "nothing to take away";
}

TEST(QtNotificationArea, TipsFromOutsideAreShownLiterally) {
    QtNotificationArea area;
    QSystemTrayIcon& tray = TrayIconOf(area);
    for (const QString& tip : {QStringLiteral("<b>电信一区</b>"), QStringLiteral("a <i>b</i> & c"),
                               QStringLiteral("已连接服务器"), QStringLiteral("1 < 2")}) {
        SCOPED_TRACE(tip.toStdString());
        area.Update(Icon(tip));
        EXPECT_EQ(Shown(tray.toolTip()), tip);
    }
}

TEST(QtNotificationArea, WithoutAHostOrAnythingToWatchNothingIsPolled) {
    // No tray host here, no session bus and no X11 tray selection: no icon can
    // show for the rest of the run, and no timer keeps asking (the X11 watch
    // and the bus watch are tried with real hosts in their own tests).
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QtNotificationArea area;
    int rebuilt = 0;
    area.onRebuilt = [&] { ++rebuilt; };
    auto* watch = area.findChild<QTimer*>();
    ASSERT_NE(watch, nullptr);
    EXPECT_FALSE(watch->isActive());
    EXPECT_FALSE(area.HostAvailable());
    EXPECT_FALSE(area.Add(Icon(QStringLiteral("连接断开"))));
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(rebuilt, 0);
}
