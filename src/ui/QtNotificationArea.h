#pragma once

#include "ui/NotificationArea.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

namespace ui {

// The notification area through QSystemTrayIcon. Qt re-docks a visible icon by
// itself when the tray host comes back; the host's return is also watched so the
// tray's own bookkeeping hears of it.
class QtNotificationArea : public QObject, public NotificationArea {
    Q_OBJECT
  public:
    QtNotificationArea();
    bool Add(const NotificationIcon& icon) override;
    bool Remove() override;
    void Update(const NotificationIcon& icon) override;
    bool HostAvailable() const override;

  private:
    QSystemTrayIcon trayIcon_;
    QTimer hostWatch_;
    bool hostAvailable_ = false;
};

} // namespace ui
