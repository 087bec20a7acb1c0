// The client's life around its tunnel, against the real NetworkManager: the
// tunnel ending with a killed client, the end on a termination signal, a user
// without rights to other users' connections, and the address renewal after
// a tunnel.
#include "platform/AddressRenewal.h"
#include "platform/CStringArray.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "support/ChildProcess.h"
#include "support/NamespaceSuites.h"
#include "support/RealNetworkManager.h"
#include "support/ScopedEnv.h"
#include "support/TestNamespaces.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef D7_WINDOW_TUNNEL_CLIENT
#include "tray/XChild.h"
#endif
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace platform;
using testsupport::RealNetworkManager;
using namespace std::chrono_literals;

namespace {

// A copy of `program` that another user can run: the build folder may be a
// private one (CI builds in a folder only its own user can enter). Removed
// with the object.
class ProgramCopyForAnyone {
  public:
    explicit ProgramCopyForAnyone(const std::string& program) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "d7-program.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        folder_ = pattern;
        const auto readAndRun = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
        std::error_code failed;
        fs::permissions(folder_, readAndRun, failed);
        const fs::path copy = folder_ / fs::path(program).filename();
        if (!failed && fs::copy_file(program, copy, failed) && !failed)
            fs::permissions(copy, readAndRun, failed);
        if (!failed)
            path_ = copy.string();
    }
    ~ProgramCopyForAnyone() {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    ProgramCopyForAnyone(const ProgramCopyForAnyone&) = delete;
    ProgramCopyForAnyone& operator=(const ProgramCopyForAnyone&) = delete;
    // Empty when the copy could not be made.
    const std::string& path() const { return path_; }

  private:
    std::filesystem::path folder_;
    std::string path_;
};

// A program the test reads line by line, run as `asUser` when given: the
// file command[fileForAnyone] (the program, or the script of an interpreter)
// is then run from a copy that user can reach. Killed with the object.
class WatchedProgram {
  public:
    explicit WatchedProgram(std::vector<std::string> command, const std::string& asUser = {},
                            std::size_t fileForAnyone = 0) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args;
        if (!asUser.empty()) {
            copy_ = std::make_unique<ProgramCopyForAnyone>(command.at(fileForAnyone));
            command[fileForAnyone] = copy_->path();
            args = {"/usr/sbin/runuser", "-u", asUser, "--"};
        }
        args.insert(args.end(), command.begin(), command.end());
        const CStringArray argv(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (::posix_spawn(&pid_, args.front().c_str(), &actions, nullptr, argv.get(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        output_ = output[0];
    }
    ~WatchedProgram() {
        if (pid_ > 0) {
            // runuser passes SIGTERM on to its child; SIGKILL would leave the
            // child running, holding the test's output open.
            ::kill(pid_, SIGTERM);
            if (!testsupport::WaitForExit(pid_, 3s)) {
                ::kill(pid_, SIGKILL);
                Wait();
            }
        }
        if (output_ >= 0)
            ::close(output_);
    }
    // Reads output until `line` came (true) or 20 s passed.
    bool WaitForLine(const std::string& line) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (text_.find(line + "\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd readable{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char chunk[256];
            const ssize_t got = ::read(output_, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            text_.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }
    void Signal(int number) const { ::kill(pid_, number); }
    // The exit status, or -1 after a signal.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid() const { return pid_; }
    const std::string& text() const { return text_; }

  private:
    std::unique_ptr<ProgramCopyForAnyone> copy_;
    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
};

// tests/tunnelclient: dials, prints "leftovers N" and "connected 1", holds the
// tunnel until a termination signal.
class TunnelClient : public WatchedProgram {
  public:
    explicit TunnelClient(const RealNetworkManager& nm, const std::string& asUser = {},
                          const std::string& program = D7_TUNNEL_CLIENT)
        : WatchedProgram({program, nm.address(), "10.77.0.1", "0"}, asUser) {}
};

class TunnelLifeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = RealNetworkManager::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << "Skipped: " << why
                         << ". These cases need the real daemon; the stand-in cannot show them.";
        nm = std::make_unique<RealNetworkManager>();
        ASSERT_TRUE(nm->running()) << nm->error();
    }
    int Tunnels() const {
        int count = 0;
        for (const std::string& link : nm->Links())
            count += link.rfind("d7tun", 0) == 0 ? 1 : 0;
        return count;
    }
    int ActiveTunnels() const {
        int count = 0;
        for (const auto& active : nm->ActiveConnections())
            count += active.id == "D7overe" ? 1 : 0;
        return count;
    }
    // Waits (at most 5 s) until no tunnel, active connection or profile of
    // ours is left, counting from `start`; prints and checks the time taken.
    void ExpectNothingLeftWithinASecond(std::chrono::steady_clock::time_point start,
                                        const char* how) const {
        bool gone = false;
        while (!gone && std::chrono::steady_clock::now() - start < 5s) {
            gone = ActiveTunnels() == 0 && nm->CountProfiles("D7overe") == 0 && Tunnels() == 0;
            if (!gone)
                std::this_thread::sleep_for(10ms);
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        std::printf("[ figure ] %s of a connected client -> no tunnel, no profile: %lld ms\n",
                    how, static_cast<long long>(took.count()));
        EXPECT_TRUE(gone);
        EXPECT_LT(took, 1s);
    }

    std::unique_ptr<RealNetworkManager> nm;
};

D7_SUITE_MAKES_NAMESPACES(TunnelLifeTest);

TEST_F(TunnelLifeTest, TunnelAndProfileEndWithTheClientHoweverItEnds) {
    // kill -9: no chance to clean up; exit() (as when the display goes away):
    // the program's own way out runs, without the windows' end.
    const struct {
        const char* how;
        int signal;
        bool cleansUp;
    } ends[] = {{"kill -9", SIGKILL, false}, {"exit()", SIGUSR1, true}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.how);
        TunnelClient client(*nm);
        ASSERT_TRUE(client.WaitForLine("connected 1")) << client.text();
        ASSERT_EQ(ActiveTunnels(), 1);
        const auto start = std::chrono::steady_clock::now();
        client.Signal(end.signal);
        if (end.cleansUp) {
            EXPECT_TRUE(client.WaitForLine("ended")) << client.text();
        }
        client.Wait();
        // Nothing else runs that could clean up: NetworkManager itself ends it.
        ExpectNothingLeftWithinASecond(start, end.how);
    }
}

#ifdef D7_WINDOW_TUNNEL_CLIENT
// A connected client with a window on an X server is killed, or the X server
// goes away under it (it crashed, the session ended: Qt then leaves through
// exit() itself): the tunnel and its profile go either way.
TEST_F(TunnelLifeTest, ClientWithAWindowKilledOrLosingItsDisplayTakesTheTunnelAlong) {
    for (const bool displayLost : {false, true}) {
        const char* how = displayLost ? "display loss" : "kill -9 (window)";
        SCOPED_TRACE(how);
        std::optional<traytest::XServer> display = traytest::XServer::Start();
        ASSERT_TRUE(display) << "Xvfb did not start";
        const testsupport::ScopedEnv onThatDisplay("DISPLAY", display->display());
        const testsupport::ScopedEnv throughX11("QT_QPA_PLATFORM", std::string("xcb"));
        TunnelClient client(*nm, {}, D7_WINDOW_TUNNEL_CLIENT);
        ASSERT_TRUE(client.WaitForLine("connected 1")) << client.text();
        ASSERT_EQ(ActiveTunnels(), 1);
        auto start = std::chrono::steady_clock::now();
        if (displayLost) {
            // Qt hears of the dead connection at its event loop's next wake
            // (an idle program may sleep for seconds; the connected client's
            // timer wakes it every second): the time is counted from the
            // moment the program sets out through exit().
            display.reset();
            const auto lost = std::chrono::steady_clock::now();
            EXPECT_TRUE(client.WaitForLine("leaving")) << client.text();
            start = std::chrono::steady_clock::now();
            std::printf("[ figure ] display loss heard by Qt after %lld ms\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(start - lost)
                                .count()));
            EXPECT_TRUE(client.WaitForLine("ended")) << client.text();
            EXPECT_EQ(client.Wait(), 1);
        } else {
            client.Signal(SIGKILL);
            client.Wait();
        }
        ExpectNothingLeftWithinASecond(start, how);
    }
}
#endif

TEST_F(TunnelLifeTest, TerminationSignalsEndTheTunnelAndRemoveTheProfile) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        TunnelClient client(*nm);
        ASSERT_TRUE(client.WaitForLine("connected 1")) << client.text();
        client.Signal(number);
        EXPECT_TRUE(client.WaitForLine("ended"));
        client.Wait();
        EXPECT_EQ(nm->CountProfiles("D7overe"), 0);
        EXPECT_EQ(ActiveTunnels(), 0);
        EXPECT_EQ(Tunnels(), 0);
    }
}

TEST_F(TunnelLifeTest, UserWithoutSystemRightsDialsWithAProfileOfTheirOwn) {
    if (const std::string why = testsupport::namespaces::UserUnavailable("nobody"); !why.empty())
        GTEST_SKIP() << "Skipped: " << why;
    // Root's tunnel profile, left by a run of root's: not this user's to touch.
    ASSERT_EQ(nm->Nmcli({"connection", "add", "type", "vpn", "con-name", "D7overe", "vpn-type",
                         "pptp", "vpn.data", "gateway=10.77.0.9, password-flags=0",
                         "connection.autoconnect", "no", "connection.permissions", "user:root"})
                  .first,
              0);
    TunnelClient client(*nm, "nobody");
    ASSERT_TRUE(client.WaitForLine("connected 1")) << client.text();
    EXPECT_NE(client.text().find("leftovers 0\n"), std::string::npos) << client.text();
    EXPECT_EQ(nm->OwnersOf("D7overe"), (std::vector<std::string>{"user:nobody", "user:root"}));
    EXPECT_EQ(Tunnels(), 1);

    client.Signal(SIGTERM);
    EXPECT_TRUE(client.WaitForLine("ended"));
    client.Wait();
    EXPECT_EQ(Tunnels(), 0);
    EXPECT_EQ(nm->OwnersOf("D7overe"), (std::vector<std::string>{"user:root"}));
}

// NetworkManager asks only the agents of the users a profile names: another
// user's agent hears nothing of our dial, while it is asked for a profile of
// its own user (so it is registered and listening).
TEST_F(TunnelLifeTest, AnotherUsersSecretAgentIsNeverAskedForOurPassword) {
    if (const std::string why = testsupport::namespaces::UserUnavailable("nobody"); !why.empty())
        GTEST_SKIP() << "Skipped: " << why;
    WatchedProgram agent({"/usr/bin/python3", D7_RECORDING_SECRET_AGENT, nm->address()}, "nobody",
                         1);
    ASSERT_TRUE(agent.WaitForLine("registered")) << agent.text();
    TunnelClient client(*nm);
    ASSERT_TRUE(client.WaitForLine("connected 1")) << client.text();

    ASSERT_EQ(nm->Nmcli({"connection", "add", "type", "vpn", "con-name", "Theirs", "vpn-type",
                         "pptp", "vpn.data", "gateway=10.77.0.1, user=them, password-flags=1",
                         "ipv6.method", "ignore", "connection.autoconnect", "no",
                         "connection.permissions", "user:nobody"})
                  .first,
              0);
    nm->Nmcli({"--wait", "5", "connection", "up", "Theirs"}, "nobody");
    EXPECT_TRUE(agent.WaitForLine("asked Theirs vpn")) << agent.text();
    EXPECT_EQ(agent.text().find("asked D7overe"), std::string::npos) << agent.text();
}

TEST_F(TunnelLifeTest, AddressRenewalTakesNoConnectionDown) {
    const std::string basePath = nm->ActivePathOf("base");
    const std::string route = nm->DefaultRoute();
    const std::string address = nm->BaseAddress();
    NetworkManagerRemoteAccess::Options options;
    options.busAddress = nm->address();
    NetworkManagerRemoteAccess access(options);
    ASSERT_TRUE(access.WriteEntry(u"D7overe", [] {
        VpnEntry entry;
        entry.serverAddress = u"10.77.0.1";
        entry.options = VpnOption::RemoteDefaultGateway;
        return entry;
    }()));
    const DialOutcome outcome = access.Dial(u"D7overe", u"user", u"pw");
    ASSERT_EQ(outcome.error, DialError::None);
    ASSERT_NE(nm->DefaultRoute(), route);
    ASSERT_TRUE(access.HangUp(outcome.handle));

    // With no tunnel going down, the renewal has nothing to wait for: it ends
    // well inside its 5 s limit.
    const auto start = std::chrono::steady_clock::now();
    NetworkManagerAddressRenewal(nm->address()).RenewAddresses();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(nm->ActivePathOf("base"), basePath); // never deactivated
    EXPECT_EQ(nm->DefaultRoute(), route);
    EXPECT_EQ(nm->BaseAddress(), address);
    EXPECT_EQ(nm->DaemonLog().find("device (eth0): state change: activated -> deactivating"),
              std::string::npos);
}

TEST(NetworkManagerAddressRenewal, WithoutNetworkManagerGivesUpAtOnce) {
    // No bus at the address: the renewal returns without waiting out its
    // call limit, so a disconnect on a desktop without NetworkManager is not held up.
    const auto start = std::chrono::steady_clock::now();
    NetworkManagerAddressRenewal("unix:path=/nonexistent/d7overe-test-bus",
                                 std::chrono::seconds(30))
        .RenewAddresses();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
