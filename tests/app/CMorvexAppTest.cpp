/*
 * Drives the application object's startup through a scripted window set that returns a fixed login
 * result, counts login runs and records every hand-over given to the main window. Its credentials
 * contain spaces and symbols, so the tests can see them arrive unchanged. A recording presenter
 * catches the box the platform check shows.
 */
#include "app/CMorvexApp.h"
#include "app/ProgramPaths.h"
#include "support/RecordingPresenter.h"

#include <gtest/gtest.h>

using namespace app;

namespace {
class ScriptedWindows : public ApplicationWindows {
  public:
    explicit ScriptedWindows(int loginResult) : loginResult_(loginResult) {}
    int RunLogin() override {
        ++loginRuns;
        return loginResult_;
    }
    // The surrounding spaces in the name are kept on purpose, to show no trimming happens on the
    // way to the main window.
    MainWindowHandOver LoginHandOver() override {
        AccountInfo account;
        account.validityText = u"2027-12-31";
        account.serviceCode = 19;
        account.updatePending = 1;
        return MakeHandOver(u" 用户 ", u"p&ss word", account);
    }
    void RunMain(const MainWindowHandOver& handOver) override { mainRuns.push_back(handOver); }

    int loginRuns = 0;
    std::vector<MainWindowHandOver> mainRuns;

  private:
    int loginResult_;
};
} // namespace

TEST(CMorvexApp, CancelledLoginEndsWithoutMainWindow) {
    ScriptedWindows windows(IDCANCEL);
    EXPECT_FALSE(CMorvexApp(windows).InitInstance());
    EXPECT_EQ(windows.loginRuns, 1);
    EXPECT_TRUE(windows.mainRuns.empty());
}

TEST(CMorvexApp, SuccessfulLoginRunsMainWindowWithTypedCredentials) {
    ScriptedWindows windows(IDOK);
    EXPECT_FALSE(CMorvexApp(windows).InitInstance());
    ASSERT_EQ(windows.mainRuns.size(), 1u);
    const MainWindowHandOver& handOver = windows.mainRuns.front();
    EXPECT_EQ(handOver.userName, u" 用户 ");
    EXPECT_EQ(handOver.password, u"p&ss word");
    EXPECT_EQ(handOver.validityText, u"2027-12-31");
    EXPECT_EQ(handOver.serviceCode, 19);
    EXPECT_FALSE(ProgramDir().empty());
}

TEST(CMorvexApp, PlatformGatePassesOnlyFamilyTwoAndTellsTheUserOnce) {
    testsupport::RecordingPresenter boxes;
    // With no argument, or family 2, the check passes without showing a box; family 1 fails and
    // shows exactly one box.
    EXPECT_TRUE(CheckPlatform());
    EXPECT_TRUE(CheckPlatform(2));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(CheckPlatform(1));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text,
              u"This program can be executed only at window 2000 and later version");
    EXPECT_EQ(boxes.boxes()[0].caption, u"test_app"); // the program file's name
}
