#pragma once

#include "ui/NotificationArea.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

namespace ui {

// The notification area through QSystemTrayIcon. Qt re-docks a visible icon by
// itself when the tray host comes back; the host's return is also watched so the
// tray's own bookkeeping hears of it. Qt chooses once, at the first tray icon,
// between a StatusNotifierItem on the session bus (when a watcher runs then)
// and an XEmbed icon; the watch follows the kind Qt chose: the watcher's name
// on one long-lived bus connection, or the X11 tray selection, which costs a
// single round trip to the X server.
class QtNotificationArea : public QObject, public NotificationArea {
    Q_OBJECT
  public:
    QtNotificationArea();
    bool Add(const NotificationIcon& icon) override;
    bool Remove() override;
    void Update(const NotificationIcon& icon) override;
    bool HostAvailable() const override;
    bool AttachMenu(QMenu* menu) override;

  private:
    void OnHostCheck(bool available);
    // Sets the icon's picture unless it shows that one already: a tray host
    // on the bus is sent the whole picture at every change.
    void ShowPicture(const QIcon& icon);

    QSystemTrayIcon trayIcon_;
    QTimer hostWatch_;
    bool hostAvailable_ = false;
    qint64 shownPicture_ = 0;
};

} // namespace ui
