#include "ui/QtNotificationArea.h"

#include "ui/QtText.h"

#include <QGuiApplication>
#include <QScreen>

namespace ui {
namespace {
constexpr int kHostWatchMs = 2000;

QSystemTrayIcon::MessageIcon BalloonIcon(unsigned flags) {
    switch (flags) {
    case 1:
        return QSystemTrayIcon::Information;
    case 2:
        return QSystemTrayIcon::Warning;
    case 3:
        return QSystemTrayIcon::Critical;
    default:
        return QSystemTrayIcon::NoIcon;
    }
}
} // namespace

QtNotificationArea::QtNotificationArea()
    : trayIcon_(this), hostWatch_(this), hostAvailable_(QSystemTrayIcon::isSystemTrayAvailable()) {
    connect(&trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (!onMouse)
                    return;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    onMouse(WM_LBUTTONDOWN);
                    break;
                case QSystemTrayIcon::DoubleClick:
                    onMouse(WM_LBUTTONDBLCLK);
                    break;
                case QSystemTrayIcon::Context:
                    onMouse(WM_RBUTTONUP);
                    break;
                default:
                    break;
                }
            });
    connect(&hostWatch_, &QTimer::timeout, this, [this] {
        bool available = QSystemTrayIcon::isSystemTrayAvailable();
        if (available && !hostAvailable_ && onRebuilt)
            onRebuilt();
        if (!available && hostAvailable_ && onHostLost)
            onHostLost();
        hostAvailable_ = available;
    });
    hostWatch_.start(kHostWatchMs);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::availableGeometryChanged, this, [this] {
            if (onWorkAreaChanged)
                onWorkAreaChanged();
        });
}

bool QtNotificationArea::Add(const NotificationIcon& icon) {
    // No tray host: the icon would show nowhere, and the tray must know it.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    trayIcon_.setIcon(icon.icon);
    trayIcon_.setToolTip(ShownLiterally(icon.tip));
    trayIcon_.show();
    if (!icon.balloonText.isEmpty())
        trayIcon_.showMessage(icon.balloonTitle, ShownLiterally(icon.balloonText),
                              BalloonIcon(icon.balloonIconFlags), icon.balloonTimeoutMs);
    return true;
}

void QtNotificationArea::Update(const NotificationIcon& icon) {
    trayIcon_.setIcon(icon.icon);
    trayIcon_.setToolTip(ShownLiterally(icon.tip));
    if (!icon.balloonText.isEmpty() && trayIcon_.isVisible())
        trayIcon_.showMessage(icon.balloonTitle, ShownLiterally(icon.balloonText),
                              BalloonIcon(icon.balloonIconFlags), icon.balloonTimeoutMs);
}

bool QtNotificationArea::HostAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtNotificationArea::Remove() {
    if (!trayIcon_.isVisible())
        return false;
    trayIcon_.hide();
    return true;
}

} // namespace ui
