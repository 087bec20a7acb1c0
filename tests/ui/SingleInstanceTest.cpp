#include "ui/SingleInstance.h"
#include "ui/WindowActivation.h"
#include "UiWait.h"
#include "support/TempFolder.h"

#include <QLocalServer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <vector>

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
    std::vector<QByteArray> tokens;
    first.onAnotherStart = [&](const QByteArray& token) {
        ++broughtForward;
        tokens.push_back(token);
    };
    ASSERT_TRUE(first.Claim()) << "the stale socket must not keep the client from starting";

    // The later start's activation token reaches the running client; one that
    // is not a token (spaces, control characters, too long) arrives as none.
    const QByteArray sent[] = {"", "mutter-42-token_TIME123", "two words", "bell\a",
                               QByteArray(ui::kActivationTokenCapacity + 1, 'x')};
    const QByteArray arrived[] = {"", "mutter-42-token_TIME123", "", "", ""};
    for (int start = 1; start <= 5; ++start) {
        SingleInstance second(path);
        EXPECT_FALSE(second.Claim(sent[start - 1])) << start;
        ASSERT_TRUE(uitest::WaitUntil([&] { return broughtForward == start; })) << start;
        EXPECT_EQ(tokens.back(), arrived[start - 1]) << start;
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
