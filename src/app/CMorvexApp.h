#pragma once

#include "app/AccountInfo.h"

#include <string_view>

// The application object: works out where the program lives, runs the login
// window and, after a successful login, the main window.
namespace app {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// The two modal windows, as the start-up sequence sees them.
class ApplicationWindows {
  public:
    virtual ~ApplicationWindows() = default;
    // Runs the login window modally and returns how it ended (IDOK, IDCANCEL).
    virtual int RunLogin() = 0;
    // After IDOK: the typed credentials and the account record.
    virtual MainWindowHandOver LoginHandOver() = 0;
    // Creates the main window with the hand-over, makes it the application's main
    // window and runs it modally; the login window lives until this returns.
    virtual void RunMain(const MainWindowHandOver& handOver) = 0;
};

class CMorvexApp {
  public:
    explicit CMorvexApp(ApplicationWindows& windows) : windows_(windows) {}
    // Runs the whole program; always false, so the process ends on return.
    bool InitInstance();

  private:
    ApplicationWindows& windows_;
};

// The platform gate the main window runs during its start-up.
inline constexpr std::u16string_view kPlatformGateMessage =
    u"This program can be executed only at window 2000 and later version";
inline constexpr int kSupportedPlatformFamily = 2;

// True when the system may go on; otherwise tells the user why not (message box
// with the application's name as caption) and returns false.
bool CheckPlatform(int platformFamily);
bool CheckPlatform();

} // namespace app
