// The client's life around its tunnel, against the real NetworkManager: a
// killed client's leftovers, the end on a termination signal, a user without
// rights to other users' connections, and the address renewal after a tunnel.
#include "platform/AddressRenewal.h"
#include "platform/CStringArray.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "support/RealNetworkManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace platform;
using testsupport::RealNetworkManager;
using namespace std::chrono_literals;

namespace {

// tests/tunnelclient: dials, prints "leftovers N" and "connected 1", holds the
// tunnel until a termination signal.
class TunnelClient {
  public:
    TunnelClient(const RealNetworkManager& nm, const std::string& asUser = {}) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args;
        if (!asUser.empty())
            args = {"/usr/sbin/runuser", "-u", asUser, "--"};
        args.insert(args.end(), {D7_TUNNEL_CLIENT, nm.address(), "10.77.0.1", "0"});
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
    ~TunnelClient() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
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
    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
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

    std::unique_ptr<RealNetworkManager> nm;
};

TEST_F(TunnelLifeTest, NextClientReplacesWhatAKilledClientLeft) {
    {
        TunnelClient killed(*nm);
        ASSERT_TRUE(killed.WaitForLine("connected 1")) << killed.text();
        ::kill(killed.pid(), SIGKILL); // no chance to clean up
        killed.Wait();
    }
    // Its profile and its tunnel stay behind.
    EXPECT_EQ(nm->CountProfiles("D7overe"), 1);
    EXPECT_EQ(ActiveTunnels(), 1);

    TunnelClient next(*nm);
    ASSERT_TRUE(next.WaitForLine("connected 1")) << next.text();
    EXPECT_NE(next.text().find("leftovers 1\n"), std::string::npos) << next.text();
    const int profiles = nm->CountProfiles("D7overe");
    std::printf("[ figure ] after kill -9 and a new client: %d profile(s), %d tunnel(s), "
                "%d tunnel device(s)\n",
                profiles, ActiveTunnels(), Tunnels());
    EXPECT_EQ(profiles, 1);
    EXPECT_EQ(ActiveTunnels(), 1);
    EXPECT_EQ(Tunnels(), 1);
    next.Signal(SIGTERM);
    EXPECT_TRUE(next.WaitForLine("ended"));
    EXPECT_EQ(next.Wait(), 0);
    EXPECT_EQ(nm->CountProfiles("D7overe"), 0);
}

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
