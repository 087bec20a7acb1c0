/*
 * Start-up runs in order: paths and file locations first, then the login window, then the main
 * window unless login ended with IDCANCEL; the platform check refuses every family but one.
 */
#include "app/CMorvexApp.h"

#include "app/MessageBox.h"
#include "app/ProgramPaths.h"
#include "platform/SystemInfo.h"

namespace app {

bool CMorvexApp::InitInstance() {
    InitProgramPaths();
    if (windows_.RunLogin() == IDCANCEL)
        return false;
    windows_.RunMain(windows_.LoginHandOver());
    return false;
}

bool CheckPlatform(int platformFamily) {
    if (platformFamily == kSupportedPlatformFamily)
        return true;
    ShowMessage(kPlatformGateMessage, MessageIcon::None);
    return false;
}

bool CheckPlatform() {
    return CheckPlatform(platform::PlatformFamily());
}

} // namespace app
