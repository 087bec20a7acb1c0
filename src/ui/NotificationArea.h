#pragma once

#include <QIcon>
#include <QString>

#include <functional>

class QMenu;

namespace ui {

// What the tray shows in the desktop's notification area.
struct NotificationIcon {
    QIcon icon;
    QString tip;
    QString balloonText; // empty: no balloon
    QString balloonTitle;
    unsigned balloonIconFlags = 0; // 1 information, 2 warning, 3 error
    int balloonTimeoutMs = 0;
};

// Mouse events on the icon, in the window-message numbering the tray uses.
inline constexpr unsigned WM_LBUTTONDOWN = 0x201;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x203;
inline constexpr unsigned WM_RBUTTONUP = 0x205;

// The desktop's notification area. The Qt implementation sits on
// QSystemTrayIcon; tests use a recording one, since no tray host runs here.
class NotificationArea {
  public:
    virtual ~NotificationArea() = default;
    // Adds (or shows again) the icon; false when the host refused.
    virtual bool Add(const NotificationIcon& icon) = 0;
    // Removes the icon; false when there was none.
    virtual bool Remove() = 0;
    // Changes what the icon shows (tip, icon) without adding it; shows the
    // balloon when `icon` carries one.
    virtual void Update(const NotificationIcon& icon) = 0;
    // Whether a tray host is there to show an icon at all.
    virtual bool HostAvailable() const = 0;
    // Hands `menu` (not owned; nullptr takes it back) to the tray host, which
    // shows it at the icon on a right click: over the bus to a
    // StatusNotifierItem host, at the icon under an XEmbed tray. False when
    // this area cannot, and the tray opens a menu of its own on WM_RBUTTONUP.
    virtual bool AttachMenu(QMenu* menu) {
        (void)menu;
        return false;
    }
    // Receives clicks on the icon (WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONUP).
    std::function<void(unsigned mouseMessage)> onMouse;
    // Called when the notification area was created anew (the tray host restarted).
    std::function<void()> onRebuilt;
    // Called when the desktop's work area changed.
    std::function<void()> onWorkAreaChanged;
    // Called when the tray host went away: an icon no longer shows anywhere.
    std::function<void()> onHostLost;
};

} // namespace ui
