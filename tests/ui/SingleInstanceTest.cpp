#include "ui/SingleInstance.h"
#include "UiWait.h"
#include "support/NamespaceSuites.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <QLocalServer>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

using namespace ui;
using testsupport::ScopedEnv;

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

// A program of another user listening at a socket path (and, if asked, in a
// folder of its own made first): it counts the bytes any start sends it.
class ForeignListener {
  public:
    ForeignListener(const std::string& path, const std::string& ownFolder = {}) {
        int ready[2];
        int result[2];
        if (::pipe(ready) != 0 || ::pipe(result) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only plain system calls in the child of a threaded program.
            ::close(ready[0]);
            ::close(result[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 ||
                ::setuid(kOtherUser) != 0)
                ::_exit(1);
            if (!ownFolder.empty() && ::mkdir(ownFolder.c_str(), 0700) != 0)
                ::_exit(1);
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listener, 4) != 0)
                ::_exit(1);
            ::chmod(path.c_str(), 0777);
            (void)!::write(ready[1], "r", 1);
            long received = 0;
            pollfd incoming{listener, POLLIN, 0};
            while (::poll(&incoming, 1, 1500) > 0) {
                const int peer = ::accept(listener, nullptr, nullptr);
                pollfd readable{peer, POLLIN, 0};
                char bytes[64];
                ssize_t got = 0;
                while (::poll(&readable, 1, 300) > 0 && (got = ::read(peer, bytes, 64)) > 0)
                    received += got;
                ::close(peer);
            }
            (void)!::write(result[1], &received, sizeof received);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(result[1]);
        char byte = 0;
        listening_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        result_ = result[0];
    }
    ~ForeignListener() {
        if (result_ >= 0)
            ::close(result_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    bool listening() const { return listening_; }
    // Bytes it was sent, once it has stopped listening.
    long Received() {
        long received = -1;
        if (::read(result_, &received, sizeof received) != sizeof received)
            return -1;
        return received;
    }

  private:
    pid_t pid_ = -1;
    int result_ = -1;
    bool listening_ = false;
};

} // namespace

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
    EXPECT_TRUE(first.problem().isEmpty()) << first.problem().toStdString();

    for (int start = 1; start <= 2; ++start) {
        SingleInstance second(path);
        EXPECT_FALSE(second.Claim()) << start;
        ASSERT_TRUE(uitest::WaitUntil([&] { return broughtForward == start; })) << start;
    }
}

TEST(SingleInstance, ChannelIsPerUserAndDisplayInAPrivateFolder) {
    testsupport::TempFolder runtime;
    ScopedEnv variable("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(SingleInstance::DefaultSocketPath().toStdString(),
              runtime.File("d7overe-offscreen.socket"));
}

// Playing another user takes root: the host's, or a user namespace's that maps
// "nobody" (the test program enters one for this suite when not root).
D7_SUITE_MAKES_NAMESPACES(SingleInstanceAcrossUsers);

TEST(SingleInstanceAcrossUsers, AnotherUsersListenerNeverStopsTheClient) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "Skipped: a listener of another user needs root to start";
    testsupport::TempFolder root;
    ::chmod(root.path().c_str(), 0711);
    const std::string temporary = root.File("tmp");
    ASSERT_EQ(::mkdir(temporary.c_str(), 01777), 0);
    ::chmod(temporary.c_str(), 01777);
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", temporary);

    // Without a runtime folder (after su, over ssh): the other user made our
    // folder first and listens in it.
    {
        const std::string folder = temporary + "/d7overe-" + std::to_string(::geteuid());
        ForeignListener hostile(folder + "/d7overe-offscreen.socket", folder);
        ASSERT_TRUE(hostile.listening());
        SingleInstance start;
        EXPECT_TRUE(start.Claim());
        EXPECT_NE(start.problem().toStdString().find("belongs to user 65534"), std::string::npos)
            << start.problem().toStdString();
        EXPECT_EQ(hostile.Received(), 0);
    }
    // At a path it could reach: the peer's user is checked before anything is sent.
    {
        const std::string path = temporary + "/channel.socket";
        ForeignListener hostile(path);
        ASSERT_TRUE(hostile.listening());
        SingleInstance start(QString::fromStdString(path));
        EXPECT_TRUE(start.Claim());
        EXPECT_NE(start.problem().toStdString().find("another user"), std::string::npos)
            << start.problem().toStdString();
        EXPECT_EQ(hostile.Received(), 0);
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
