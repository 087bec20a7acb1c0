#pragma once

#include "ui/CSystemTray.h"

namespace ui {

// The client's tray icon: its menu shows, hides and disconnects.
class CMorvexTray : public CSystemTray {
    Q_OBJECT
  public:
    static constexpr int kShowWindow = 32779;
    static constexpr int kHideWindow = 32780;
    static constexpr int kDisconnect = 32776;

    using CSystemTray::CSystemTray;
    void PrepareMenu(QMenu& menu) override;
};

} // namespace ui
