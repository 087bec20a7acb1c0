#include "ui/QtNotificationArea.h"

#include "platform/SessionBus.h"
#include "ui/QtText.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QScreen>

namespace ui {
namespace {
constexpr int kHostWatchMs = 2000;
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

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
    // Without a session bus, none is started for the tray's sake.
    platform::SettleSessionBusAddress();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool onBus = bus.isConnected() && bus.interface() != nullptr &&
                       bus.interface()->isServiceRegistered(kWatcherService).value();
    if (onBus) {
        // Qt shows the icon as a StatusNotifierItem: the watcher's coming and
        // going is heard on the bus connection the program keeps anyway.
        auto* watch = new QDBusServiceWatcher(kWatcherService, bus,
                                              QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watch, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    OnHostCheck(!owner.isEmpty());
                });
    } else if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // An XEmbed icon: Qt's check asks the X server for the tray selection's owner.
        connect(&hostWatch_, &QTimer::timeout, this,
                [this] { OnHostCheck(QSystemTrayIcon::isSystemTrayAvailable()); });
        hostWatch_.start(kHostWatchMs);
    }
    // Elsewhere (Wayland without a watcher at the start) no icon can show for
    // the rest of the run: there is nothing to watch.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::availableGeometryChanged, this, [this] {
            if (onWorkAreaChanged)
                onWorkAreaChanged();
        });
}

void QtNotificationArea::OnHostCheck(bool available) {
    if (available && !hostAvailable_ && onRebuilt) {
        hostAvailable_ = available;
        onRebuilt();
    }
    if (!available && hostAvailable_ && onHostLost) {
        hostAvailable_ = available;
        onHostLost();
    }
    hostAvailable_ = available;
}

void QtNotificationArea::ShowPicture(const QIcon& icon) {
    if (icon.cacheKey() == shownPicture_)
        return;
    shownPicture_ = icon.cacheKey();
    trayIcon_.setIcon(icon);
}

bool QtNotificationArea::AttachMenu(QMenu* menu) {
    trayIcon_.setContextMenu(menu);
    return true;
}

bool QtNotificationArea::Add(const NotificationIcon& icon) {
    // No tray host: the icon would show nowhere, and the tray must know it.
    if (!hostAvailable_)
        return false;
    ShowPicture(icon.icon);
    trayIcon_.setToolTip(ShownLiterally(icon.tip));
    trayIcon_.show();
    if (!icon.balloonText.isEmpty())
        trayIcon_.showMessage(icon.balloonTitle, ShownLiterally(icon.balloonText),
                              BalloonIcon(icon.balloonIconFlags), icon.balloonTimeoutMs);
    return true;
}

void QtNotificationArea::Update(const NotificationIcon& icon) {
    ShowPicture(icon.icon);
    trayIcon_.setToolTip(ShownLiterally(icon.tip));
    if (!icon.balloonText.isEmpty() && trayIcon_.isVisible())
        trayIcon_.showMessage(icon.balloonTitle, ShownLiterally(icon.balloonText),
                              BalloonIcon(icon.balloonIconFlags), icon.balloonTimeoutMs);
}

bool QtNotificationArea::HostAvailable() const {
    return hostAvailable_;
}

bool QtNotificationArea::Remove() {
    if (!trayIcon_.isVisible())
        return false;
    trayIcon_.hide();
    return true;
}

} // namespace ui
