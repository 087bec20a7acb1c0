#pragma once

#include "ui/NotificationArea.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace ui {

// Receives the tray's commands: the application's main window.
class TrayCommandTarget {
  public:
    virtual ~TrayCommandTarget() = default;
    virtual void OnTrayCommand(int command) = 0;
    // Brings the window to the front before a command or a menu.
    virtual void BringToForeground() {}
    // Whether the window is in view (shown, not minimised, the active window);
    // nothing when the target does not tell, and a left click then sends the
    // stored default.
    virtual std::optional<bool> WindowInView() const { return std::nullopt; }
};

// The application's main window as the tray sees it; set by the main window.
void SetApplicationMainWindow(TrayCommandTarget* target);
TrayCommandTarget* ApplicationMainWindow();

// A notification-area icon that turns clicks into commands for the main window:
// a left click sends the default item of its menu, a right click opens the menu.
class CSystemTray : public QObject {
    Q_OBJECT
  public:
    // The icon's id; also the number of the menu it opens.
    static constexpr unsigned kMenuId = 130;
    static constexpr int kTipCapacity = 128;
    static constexpr int kBalloonTextCapacity = 256;
    static constexpr int kBalloonTitleCapacity = 64;

    // `area` is not owned and must outlive the tray.
    explicit CSystemTray(NotificationArea& area);
    ~CSystemTray() override;

    // Adds the icon, announcing it with the balloon when one is given. 1 when
    // the icon was added, 0 otherwise (it then counts as hidden and removed).
    int Install(QObject* owner, unsigned callbackMessage, const QString& tip, const QIcon& icon,
                unsigned iconId, bool hidden, const QString& balloonText,
                const QString& balloonTitle, unsigned balloonIconFlags,
                unsigned balloonTimeoutSeconds);
    // The menu item a left click sends: a command id, or a position in the menu.
    int SetDefaultCommand(unsigned item, bool byPosition);
    // A click on the icon; 1 when it was for this icon and a target exists.
    virtual int OnIconEvent(unsigned iconId, unsigned mouseMessage);
    // Fills in the menu just before it is shown.
    virtual void PrepareMenu(QMenu& menu);

    // Changes the tip of an installed icon (cut like the installed one).
    void SetTip(const QString& tip);
    // Shows a balloon over an installed icon that shows; later adds repeat none.
    void ShowBalloon(const QString& title, const QString& text, unsigned iconFlags,
                     unsigned timeoutSeconds);
    // Whether the icon is in the notification area now.
    bool showing() const { return installed_ && !hidden_ && !removed_; }
    bool installed() const { return installed_; }

    // The notification area was created anew / the work area changed.
    void OnTaskbarCreated();
    void OnWorkAreaChanged();

    bool enabled() const { return enabled_; }
    bool hidden() const { return hidden_; }
    bool removed() const { return removed_; }
    bool showPending() const { return showPending_; }
    unsigned defaultCommand() const { return defaultCommand_; }
    bool defaultByPosition() const { return defaultByPosition_; }

    // The menu the icon opens: its items carry their command ids as data.
    static std::unique_ptr<QMenu> LoadMenu();
    // The menu handed to the tray host, kept filled in as PrepareMenu says;
    // nullptr while the area takes no menu (the tray then opens its own).
    QMenu* hostMenu() const { return hostMenu_.get(); }
    static QAction* FindCommand(QMenu& menu, int command);

  protected:
    // Fills in the host's menu anew: what PrepareMenu says has changed.
    void RefreshHostMenu();
    // Shows the menu at `position` and returns the chosen item, or nullptr.
    virtual QAction* TrackMenu(QMenu& menu, const QPoint& position);
    // The command a left click sends: the default item of the menu; 0 for none.
    virtual int LeftClickCommand(const TrayCommandTarget& target);
    TrayCommandTarget* Target() const;

  private:
    void AddAgain();
    void ApplyDefault(QMenu& menu) const;
    static void FillMenu(QMenu& menu);
    void AttachHostMenu();
    // Sends `command` to the target once the current event has been handled.
    void PostCommand(int command);

    NotificationArea& area_;
    NotificationIcon record_;
    unsigned iconId_ = 0;
    bool enabled_ = false;
    bool hidden_ = false;
    bool removed_ = true;
    bool showPending_ = false;
    bool stateCapable_ = true;
    // Set by the first Install: before it there is nothing to add again.
    bool installed_ = false;
    TrayCommandTarget* target_ = nullptr; // none: the application's main window
    std::unique_ptr<QMenu> hostMenu_;
    unsigned defaultCommand_ = 0;
    bool defaultByPosition_ = true;
};

} // namespace ui
