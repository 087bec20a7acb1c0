#include "ui/SingleInstance.h"
#include "UiWait.h"
#include "support/TempFolder.h"

#include <QLocalServer>
#include <gtest/gtest.h>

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
