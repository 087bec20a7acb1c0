#pragma once

#include "core/TunnelState.h"
#include "ui/CSystemTray.h"

namespace ui {

// The client's tray icon: its menu shows, hides and disconnects, and ends the
// program. A left click shows a window that is out of view and hides one that
// is in view; the menu offers to disconnect only while there is a tunnel (or a
// redial) to end.
class CMorvexTray : public CSystemTray {
    Q_OBJECT
  public:
    static constexpr int kShowWindow = 32779;
    static constexpr int kHideWindow = 32780;
    static constexpr int kDisconnect = 32776;
    static constexpr int kExit = 32781;

    using CSystemTray::CSystemTray;
    void PrepareMenu(QMenu& menu) override;

    void SetTunnelState(core::TunnelState state) {
        state_ = state;
        RefreshHostMenu();
    }
    core::TunnelState tunnelState() const { return state_; }

  protected:
    int LeftClickCommand(const TrayCommandTarget& target) override;

  private:
    core::TunnelState state_ = core::TunnelState::Disconnected;
};

} // namespace ui
