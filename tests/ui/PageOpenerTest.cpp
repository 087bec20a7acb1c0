/*
 * Checks that OpenPage hands the page address to the program named in D7OVERE_URL_OPENER. It also
 * checks that a box reading kNoBrowserMessage followed by the address appears when that program
 * exits with code 3 or cannot be found. The page is handed over on its own path, so each check
 * waits for a file or a box to appear rather than reading the result at once.
 */
#include "ui/PageOpener.h"
#include "UiWait.h"
#include "support/RecordingPresenter.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace ui;

TEST(PageOpener, PagesReachTheOpenerAndAMissingBrowserIsSaid) {
    testsupport::TempFolder folder;
    const std::string script = folder.File("opener.sh");
    const std::string seen = folder.File("seen.txt");
    // The script writes its first argument to seen.txt and exits with EXIT, or 0 when EXIT is
    // unset, so one script can act as both the working opener and the failing one.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << seen
                          << "'\nexit \"${EXIT:-0}\"\n";
    // Without the execute bit the opener could not be run at all.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    testsupport::ScopedEnv opener("D7OVERE_URL_OPENER", script);
    testsupport::RecordingPresenter boxes;
    const std::u16string url = u"http://127.0.0.1:9/jszx.html";

    OpenPage(url);
    ASSERT_TRUE(uitest::WaitUntil([&] { return std::filesystem::exists(seen); }));
    // A box posted after the opener ends would arrive late, so the test waits before checking that
    // none appeared.
    QTest::qWait(200);
    EXPECT_TRUE(boxes.boxes().empty()) << "a browser took the page";

    // xdg-open's answer when no browser is set up (3: no tool found), then no opener at all.
    const char* failures[] = {"3", nullptr};
    for (const char* exitCode : failures) {
        testsupport::ScopedEnv code("EXIT", exitCode != nullptr ? exitCode : "0");
        // Held in an optional so the unreachable opener path is set only on the nullptr pass and
        // lasts only for that pass.
        std::optional<testsupport::ScopedEnv> missing;
        if (exitCode == nullptr)
            missing.emplace("D7OVERE_URL_OPENER", folder.File("no-such-opener"));
        // Counting before each call makes each pass wait for exactly one new box.
        const std::size_t before = boxes.boxes().size();
        OpenPage(url);
        ASSERT_TRUE(uitest::WaitUntil([&] { return boxes.boxes().size() == before + 1; }));
        EXPECT_EQ(boxes.texts().back(), std::u16string(kNoBrowserMessage) + url);
    }
}
