#pragma once

#include "app/CMorvexApp.h"

#include <memory>

class QDialog;

namespace ui {

// The login and main windows as the application object runs them.
class StartupWindows : public app::ApplicationWindows {
  public:
    StartupWindows();
    ~StartupWindows() override;
    int RunLogin() override;
    app::MainWindowHandOver LoginHandOver() override;
    void RunMain(const app::MainWindowHandOver& handOver) override;

  private:
    struct LoginState;
    std::unique_ptr<LoginState> login_;
};

} // namespace ui
