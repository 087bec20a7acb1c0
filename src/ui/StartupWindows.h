#pragma once

#include "app/CMorvexApp.h"

#include <memory>

namespace ui {

class CLoginDlg;

// The login and main windows as the application object runs them.
class StartupWindows : public app::ApplicationWindows {
  public:
    StartupWindows();
    ~StartupWindows() override;
    int RunLogin() override;
    app::MainWindowHandOver LoginHandOver() override;
    void RunMain(const app::MainWindowHandOver& handOver) override;

  private:
    // Lives until the main window has closed.
    std::unique_ptr<CLoginDlg> login_;
};

} // namespace ui
