#include "core/CRasMorvex.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "support/NetworkManagerStandIn.h"
#include "support/RecordingPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>

using core::CRasMorvex;
using platform::NetworkManagerRemoteAccess;
using testsupport::NetworkManagerStandIn;

namespace {

constexpr const char* kPptp = NetworkManagerRemoteAccess::kPptpService;
constexpr const char* kL2tp = NetworkManagerRemoteAccess::kL2tpService;
const std::u16string kDialFailed = u"连接错误请选择其他线路连接";
const std::u16string kAlreadyInProgress = u"由于在连这个操作之前，可能已连接了另一个连接，但没有正"
                                          u"常有效断开关闭。现在请您重新启动计算机才能解决此问题";

class DialerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(nm.running()); }

    std::unique_ptr<CRasMorvex>
    MakeDialer(std::chrono::milliseconds activation = std::chrono::seconds(5)) {
        NetworkManagerRemoteAccess::Options options;
        options.busAddress = nm.address();
        options.activationTimeout = activation;
        return std::make_unique<CRasMorvex>(std::make_unique<NetworkManagerRemoteAccess>(options));
    }

    long Count(const std::vector<std::string>& ids, const std::string& id) {
        return std::count(ids.begin(), ids.end(), id);
    }
    std::vector<std::string> ActiveIds() {
        std::vector<std::string> ids;
        for (const auto& active : nm.ActiveConnections())
            ids.push_back(active.id);
        return ids;
    }

    NetworkManagerStandIn nm;
    testsupport::RecordingPresenter boxes;
};

TEST_F(DialerTest, ConnectBringsTunnelUpAndHangUpLeavesNoTunnelAndNoProfile) {
    auto dialer = MakeDialer();
    ASSERT_EQ(dialer->Connect(u"vpn1.example.test", u"alice", u"pa ss;word", 0), 1);
    EXPECT_TRUE(dialer->IsConnected());
    EXPECT_TRUE(boxes.texts().empty());
    ASSERT_EQ(nm.ActiveConnections().size(), 1u);
    EXPECT_EQ(nm.ActiveConnections()[0].id, "D7overe");
    EXPECT_EQ(nm.ActiveConnections()[0].state, 2u);
    // The profile carries the tunnel while it is up, and nothing else is left.
    ASSERT_EQ(nm.ProfileIds(), std::vector<std::string>{"D7overe"});

    EXPECT_EQ(dialer->HangUp(), 1);
    EXPECT_FALSE(dialer->IsConnected());
    EXPECT_TRUE(nm.ActiveConnections().empty());
    EXPECT_EQ(Count(nm.ProfileIds(), "D7overe"), 0);
    EXPECT_EQ(dialer->HangUp(), 0);
}

TEST_F(DialerTest, PasswordReachesNetworkManagerOnlyAsAnInMemorySecret) {
    auto dialer = MakeDialer();
    ASSERT_EQ(dialer->Connect(u"10.0.0.1", u"bob", u"s3cr3t-密码", 0), 1);
    auto profiles = nm.Profiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(nm.VpnSecrets(profiles[0].path),
              (std::vector<std::pair<std::string, std::string>>{{"password", "s3cr3t-密码"}}));
    for (const auto& [key, value] : profiles[0].data)
        EXPECT_EQ(value.find("s3cr3t"), std::string::npos) << key;
    EXPECT_FALSE(nm.SecretSeenOnCommandLine());
    EXPECT_FALSE(nm.ProfileWrittenToDisk());
}

TEST_F(DialerTest, ProfileCarriesTheEntryValuesForEachMode) {
    struct Case {
        int mode;
        bool neverDefault;
        bool secured;
    };
    for (const Case& c : {Case{0, false, true}, Case{1, true, true}, Case{5, true, false}}) {
        SCOPED_TRACE(c.mode);
        auto dialer = MakeDialer();
        ASSERT_EQ(dialer->Connect(u"node.example.test", u"carol", u"pw", c.mode), 1);
        auto profiles = nm.Profiles();
        ASSERT_EQ(profiles.size(), 1u);
        const auto& profile = profiles[0];
        EXPECT_EQ(profile.id, "D7overe");
        EXPECT_EQ(profile.serviceType, kPptp);
        EXPECT_FALSE(profile.autoconnect);
        EXPECT_EQ(profile.neverDefault, c.neverDefault);
        EXPECT_EQ(profile.ipv6Method, "ignore");
        std::vector<std::pair<std::string, std::string>> expected = {
            {"gateway", "node.example.test"}, {"password-flags", "0"}, {"user", "carol"}};
        if (c.secured) {
            for (const char* key :
                 {"refuse-chap", "refuse-eap", "refuse-mschap", "refuse-pap", "require-mppe"})
                expected.emplace_back(key, "yes");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(profile.data, expected);
        dialer.reset(); // the destructor hangs up
        EXPECT_TRUE(nm.Profiles().empty());
        EXPECT_TRUE(nm.ActiveConnections().empty());
    }
}

TEST_F(DialerTest, L2tpIsTriedWhenPptpDoesNotComeUp) {
    nm.SetVpnOutcome(kPptp, "failed");
    auto dialer = MakeDialer();
    ASSERT_EQ(dialer->Connect(u"node.example.test", u"dave", u"pw", 0), 1);
    auto activations = nm.Activations();
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(activations[0].first, activations[1].first); // the one written entry
    ASSERT_EQ(nm.Profiles().size(), 1u);
    EXPECT_EQ(nm.Profiles()[0].serviceType, kL2tp);
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(DialerTest, DialWhileConnectedHangsUpFirst) {
    auto dialer = MakeDialer();
    ASSERT_EQ(dialer->Connect(u"first.example.test", u"erin", u"pw", 0), 1);
    ASSERT_EQ(dialer->Connect(u"second.example.test", u"erin", u"pw", 0), 1);
    auto calls = nm.ManagerCalls();
    std::vector<std::string> expected = {"ActivateConnection", "DeactivateConnection",
                                         "ActivateConnection"};
    EXPECT_EQ(calls, expected);
    ASSERT_EQ(nm.ActiveConnections().size(), 1u);
    auto profiles = nm.Profiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].data[0],
              (std::pair<std::string, std::string>{"gateway", "second.example.test"}));
}

TEST_F(DialerTest, FailedDialShowsItsMessageAndLeavesNoHandleTunnelOrProfile) {
    struct Case {
        const char* pptp;
        const char* l2tp;
        std::u16string message;
    };
    const Case cases[] = {
        {"failed", "failed", kDialFailed},
        {"not-available", "not-available", kDialFailed},
        {"stalled", "failed", kDialFailed},
        {"already-active", "activated", kAlreadyInProgress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pptp) + "/" + c.l2tp);
        testsupport::RecordingPresenter caseBoxes;
        nm.SetVpnOutcome(kPptp, c.pptp);
        nm.SetVpnOutcome(kL2tp, c.l2tp);
        auto dialer = MakeDialer(std::chrono::milliseconds(300));
        EXPECT_EQ(dialer->Connect(u"node.example.test", u"frank", u"pw", 0), 0);
        EXPECT_FALSE(dialer->IsConnected());
        EXPECT_EQ(caseBoxes.texts(), std::vector<std::u16string>{c.message});
        EXPECT_TRUE(nm.ActiveConnections().empty());
        EXPECT_TRUE(nm.Profiles().empty());
        EXPECT_EQ(dialer->HangUp(), 0);
    }
}

TEST_F(DialerTest, TunnelLeftOpenByAnEarlierRunIsReportedAndLeftAlone) {
    nm.AddForeignVpn("D7overe");
    auto dialer = MakeDialer();
    EXPECT_EQ(dialer->Connect(u"node.example.test", u"gina", u"pw", 0), 0);
    EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{kAlreadyInProgress});
    EXPECT_EQ(ActiveIds(), std::vector<std::string>{"D7overe"});
    EXPECT_EQ(nm.Activations().size(), 1u); // only the earlier run's own
    EXPECT_EQ(nm.ProfileIds().size(), 1u);  // ours is gone, theirs stays
}

TEST_F(DialerTest, RefusedEntryIsReportedAndNothingIsDialled) {
    nm.RefuseNewProfiles(true);
    auto dialer = MakeDialer();
    EXPECT_EQ(dialer->Connect(u"node.example.test", u"hank", u"pw", 0), 0);
    EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{u"Failed to create SurrogateConnection!"});
    EXPECT_TRUE(nm.Activations().empty());
    EXPECT_FALSE(dialer->IsConnected());
}

TEST(DialerWithoutNetworkManager, EntryCannotBeWritten) {
    testsupport::RecordingPresenter boxes;
    NetworkManagerRemoteAccess::Options options;
    options.busAddress = "unix:path=/nonexistent/d7overe-test-bus";
    CRasMorvex dialer(std::make_unique<NetworkManagerRemoteAccess>(options));
    EXPECT_EQ(dialer.Connect(u"node.example.test", u"ivan", u"pw", 0), 0);
    EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{u"Failed to create SurrogateConnection!"});
}

TEST_F(DialerTest, HangUpWithoutConnectionCallsNothing) {
    auto dialer = MakeDialer();
    EXPECT_EQ(dialer->HangUp(), 0);
    EXPECT_TRUE(nm.ManagerCalls().empty());
}

} // namespace
