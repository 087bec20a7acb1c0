#include "ui/SingleInstance.h"
#include "UiWait.h"
#include "support/TempFolder.h"

#include <QLocalServer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace ui;

TEST(SingleInstance, SecondStartBringsTheFirstForwardAndEndsAndAStaleSocketIsTakenOver) {
    testsupport::TempFolder folder;
    const QString path = QString::fromStdString(folder.File("d7overe.socket"));

    // A socket file left by a client that ended abruptly answers nobody.
    {
        QLocalServer crashed;
        ASSERT_TRUE(crashed.listen(path));
    }
    std::ofstream(path.toStdString()).flush();

    SingleInstance first(path);
    int broughtForward = 0;
    first.onAnotherStart = [&] { ++broughtForward; };
    ASSERT_TRUE(first.Claim()) << "the stale socket must not keep the client from starting";

    for (int start = 1; start <= 2; ++start) {
        SingleInstance second(path);
        EXPECT_FALSE(second.Claim()) << start;
        ASSERT_TRUE(uitest::WaitUntil([&] { return broughtForward == start; })) << start;
    }
}

// The channel is the user's alone whatever the umask it starts under: another
// user must not reach it to bring the window forward or to listen in its place.
TEST(SingleInstance, ChannelIsTheUsersAloneUnderAPermissiveUmask) {
    testsupport::TempFolder folder;
    const QString path = QString::fromStdString(folder.File("d7overe.socket"));
    const mode_t saved = ::umask(0);
    SingleInstance first(path);
    const bool claimed = first.Claim();
    ::umask(saved);
    ASSERT_TRUE(claimed);
    struct stat info {};
    ASSERT_EQ(::stat(path.toStdString().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u) << std::oct << (info.st_mode & 0777);
}
