#include "ui/StartupWindows.h"

#include "ui/CLoginDlg.h"
#include "ui/CMorvexDlg.h"

namespace ui {

StartupWindows::StartupWindows() = default;
StartupWindows::~StartupWindows() = default;

int StartupWindows::RunLogin() {
    login_ = std::make_unique<CLoginDlg>();
    return login_->DoModal();
}

app::MainWindowHandOver StartupWindows::LoginHandOver() {
    return login_ ? login_->HandOver() : app::MainWindowHandOver{};
}

// The main window registers itself as the application's main window, which
// the tray icon sends its commands to.
void StartupWindows::RunMain(const app::MainWindowHandOver& handOver) {
    CMorvexDlg window(handOver);
    window.DoModal();
}

} // namespace ui
