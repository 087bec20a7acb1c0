#include "core/CRasMorvex.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "support/NamespaceSuites.h"
#include "support/NetworkManagerStandIn.h"
#include "support/RealNetworkManager.h"
#include "support/RecordingPresenter.h"

#include <glib.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using core::CRasMorvex;
using platform::NetworkManagerRemoteAccess;
using testsupport::RealNetworkManager;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using KeyValues = std::vector<std::pair<std::string, std::string>>;

const std::u16string kDialFailed = u"连接错误请选择其他线路连接";
const std::u16string kCreateFailed = u"Failed to create SurrogateConnection!";
constexpr const char* kPptp = NetworkManagerRemoteAccess::kPptpService;
constexpr const char* kL2tp = NetworkManagerRemoteAccess::kL2tpService;
// The far side of the test namespace: the node the dialer dials.
constexpr char16_t kNode[] = u"10.77.0.1";

std::string Sha256(const std::string& text) {
    gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.c_str(), -1);
    std::string out = sum;
    g_free(sum);
    return out;
}

// Every regular file under `folder` that holds `bytes`.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& bytes) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& item : std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied, error)) {
        if (!item.is_regular_file(error))
            continue;
        std::ifstream file(item.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        if (content.find(bytes) != std::string::npos)
            found.push_back(item.path().string());
    }
    return found;
}

long Millis(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The dialer against the real NetworkManager in a namespace of its own.
class RealDialerTest : public ::testing::Test {
  protected:
    static constexpr RealNetworkManager::Plugins kPlugins = RealNetworkManager::Plugins::Test;

    void SetUp() override {
        const std::string why = RealNetworkManager::Unavailable(plugins());
        if (!why.empty())
            GTEST_SKIP() << "Skipped: " << why
                         << ". Without the real daemon only the python-dbusmock stand-in tests "
                            "(DialerWithStandIn.*) run.";
        nm = std::make_unique<RealNetworkManager>(plugins());
        ASSERT_TRUE(nm->running()) << nm->error();
        baseRoute = nm->DefaultRoute();
        baseAddress = nm->BaseAddress();
        basePath = nm->ActivePathOf("base");
        ASSERT_FALSE(basePath.empty());
    }
    virtual RealNetworkManager::Plugins plugins() const { return kPlugins; }

    std::unique_ptr<CRasMorvex> MakeDialer(std::chrono::milliseconds activation = 10s) {
        NetworkManagerRemoteAccess::Options options;
        options.busAddress = nm->address();
        options.activationTimeout = activation;
        return std::make_unique<CRasMorvex>(std::make_unique<NetworkManagerRemoteAccess>(options));
    }
    std::vector<std::string> TunnelLinks() const {
        std::vector<std::string> tunnels;
        for (const std::string& link : nm->Links()) {
            if (link.rfind("d7tun", 0) == 0)
                tunnels.push_back(link);
        }
        return tunnels;
    }
    bool TunnelRoute() const {
        for (const std::string& route : nm->Routes()) {
            if (route.find("d7tun") != std::string::npos)
                return true;
        }
        return false;
    }
    // Nothing of the tunnel is left, and the computer's own connection is as
    // it was before the dial: same route, same address, never deactivated.
    void ExpectNothingLeft() {
        EXPECT_EQ(nm->CountProfiles("D7overe"), 0);
        EXPECT_EQ(nm->ActivePathOf("D7overe"), "");
        EXPECT_TRUE(TunnelLinks().empty());
        EXPECT_FALSE(TunnelRoute());
        EXPECT_EQ(nm->DefaultRoute(), baseRoute);
        EXPECT_EQ(nm->BaseAddress(), baseAddress);
        EXPECT_EQ(nm->ActivePathOf("base"), basePath);
    }

    std::unique_ptr<RealNetworkManager> nm;
    testsupport::RecordingPresenter boxes;
    std::string baseRoute;
    std::string baseAddress;
    std::string basePath;
};

D7_SUITE_MAKES_NAMESPACES(RealDialerTest);

TEST_F(RealDialerTest, ConnectRoutesThroughTheTunnelAndHangUpRestoresEverything) {
    ASSERT_NE(baseRoute.find("dev eth0"), std::string::npos) << baseRoute;
    struct Case {
        int mode;
        bool defaultThroughTunnel;
    };
    for (const Case& c :
         {Case{CRasMorvex::kModeAllTraffic, true}, Case{CRasMorvex::kModeTunnelOnly, false}}) {
        SCOPED_TRACE(c.mode);
        auto dialer = MakeDialer();
        const auto start = Clock::now();
        ASSERT_EQ(dialer->Connect(kNode, u"alice", u"pa ss;word", c.mode), 1);
        std::printf("[ figure ] dial with the test plug-in, mode %d: %ld ms\n", c.mode,
                    Millis(Clock::now() - start));
        EXPECT_TRUE(dialer->IsConnected());
        EXPECT_TRUE(boxes.texts().empty());
        ASSERT_EQ(TunnelLinks().size(), 1u);
        const std::string tunnel = TunnelLinks()[0];
        EXPECT_EQ(nm->DefaultRoute().find("dev " + tunnel) != std::string::npos,
                  c.defaultThroughTunnel)
            << nm->DefaultRoute();
        // Only the plug-in at the tunnel's far end answers this address.
        EXPECT_EQ(nm->RouteDevice("10.66.0.1"), tunnel);
        EXPECT_TRUE(nm->Ping("10.66.0.1"));
        // The tunnel's two ends as NetworkManager holds them.
        const std::optional<platform::TunnelEnds> ends = dialer->TunnelAddresses();
        ASSERT_TRUE(ends);
        EXPECT_EQ(ends->local, ::inet_addr("10.66.0.2"));
        EXPECT_EQ(ends->peer, ::inet_addr("10.66.0.1"));
        // The entry is deleted after dialling, its profile lives with the tunnel.
        EXPECT_EQ(nm->CountProfiles("D7overe"), 1);

        EXPECT_EQ(dialer->HangUp(), 1);
        EXPECT_FALSE(dialer->IsConnected());
        EXPECT_FALSE(dialer->TunnelAddresses());
        ExpectNothingLeft();
        EXPECT_EQ(dialer->HangUp(), 0);
    }
}

TEST_F(RealDialerTest, ProfileIsThisUsersAndCarriesTheEntrysAuthenticationKeys) {
    struct Case {
        int mode;
        bool neverDefault;
        bool secured;
    };
    for (const Case& c : {Case{0, false, true}, Case{1, true, true}, Case{5, true, false}}) {
        SCOPED_TRACE(c.mode);
        auto dialer = MakeDialer();
        ASSERT_EQ(dialer->Connect(kNode, u"carol", u"s3cr3t-密码", c.mode), 1);
        auto profiles = nm->Profiles();
        auto ours = std::find_if(profiles.begin(), profiles.end(),
                                 [](const auto& p) { return p.id == "D7overe"; });
        ASSERT_NE(ours, profiles.end());
        EXPECT_EQ(ours->serviceType, kPptp);
        EXPECT_EQ(ours->permissions, "user:root");
        EXPECT_FALSE(ours->autoconnect);
        EXPECT_EQ(ours->neverDefault, c.neverDefault);
        // CHAP, MS-CHAP and MS-CHAP v2 allowed; PAP and EAP refused; MPPE
        // required; the server probed with LCP echo.
        KeyValues expected = {{"gateway", "10.77.0.1"},
                              {"lcp-echo-failure", "5"},
                              {"lcp-echo-interval", "30"},
                              {"password-flags", "1"},
                              {"user", "carol"}};
        if (c.secured) {
            for (const char* key : {"refuse-eap", "refuse-pap", "require-mppe"})
                expected.emplace_back(key, "yes");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ours->data, expected);
        dialer.reset(); // the destructor hangs up
        EXPECT_EQ(nm->CountProfiles("D7overe"), 0);
    }
    // The password reached the plug-in only as a secret, from the agent:
    // never in its arguments, its log, or the profile's data.
    const std::string log = nm->PluginLog();
    EXPECT_NE(log.find("secret-keys=['password'] password-sha256=" + Sha256("s3cr3t-密码")),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(nm->DaemonLog().find("s3cr3t"), std::string::npos);
}

TEST_F(RealDialerTest, PasswordIsOnlyInTheAgentsHandsAndOnlyForItsOwnProfile) {
    auto dialer = MakeDialer();
    ASSERT_EQ(dialer->Connect(kNode, u"dora", u"agent-only-pw", 0), 1) << nm->PluginLog();
    // NetworkManager asked the agent and never wrote the password down: no
    // file of its state (profiles in /run and /var/lib, its log) holds it.
    EXPECT_EQ(FilesHolding(nm->stateFolder(), "agent-only-pw"), std::vector<std::string>{});
    EXPECT_NE(nm->PluginLog().find("password-sha256=" + Sha256("agent-only-pw")),
              std::string::npos);

    // Another profile leaving its password to agents gets nothing from ours,
    // although ours is registered and this user's.
    ASSERT_EQ(nm->Nmcli({"connection", "add", "type", "vpn", "con-name", "Other", "vpn-type",
                         "l2tp", "vpn.data", "gateway=10.77.0.1, user=dora, password-flags=1",
                         "ipv6.method", "ignore", "connection.autoconnect", "no"})
                  .first,
              0);
    EXPECT_NE(nm->Nmcli({"--wait", "5", "connection", "up", "Other"}).first, 0);
    const std::string log = nm->PluginLog();
    EXPECT_NE(log.find("SecretsRequired l2tp id=Other"), std::string::npos) << log;
    EXPECT_EQ(log.find("Connect l2tp id=Other"), std::string::npos) << log;
    dialer.reset();
    EXPECT_EQ(nm->CountProfiles("D7overe"), 0);
}

TEST_F(RealDialerTest, L2tpIsTriedWhenPptpFails) {
    nm->SetPlugin("pptp", "fail-connect");
    auto dialer = MakeDialer();
    ASSERT_EQ(dialer->Connect(kNode, u"dave", u"pw", 0), 1);
    EXPECT_TRUE(boxes.texts().empty());
    auto profiles = nm->Profiles();
    auto ours = std::find_if(profiles.begin(), profiles.end(),
                             [](const auto& p) { return p.id == "D7overe"; });
    ASSERT_NE(ours, profiles.end());
    EXPECT_EQ(ours->serviceType, kL2tp);
    EXPECT_EQ(TunnelLinks().size(), 1u);
    EXPECT_EQ(dialer->HangUp(), 1);
    ExpectNothingLeft();
}

// A refused login is told apart from a node that cannot be reached: only the
// latter sends the user to another node. A refusal by either protocol's server
// is what the user hears, whatever the other one ran into.
TEST_F(RealDialerTest, EveryPluginFailureEndsInItsMessageWithNothingLeftInBoundedTime) {
    const auto activation = 2s;
    const std::u16string refused = u"线路服务器拒绝了您的账号，请确认账号可用后重试";
    const struct {
        const char* pptp;
        const char* l2tp;
        std::u16string box;
    } cases[] = {
        {"fail-connect", "fail-connect", kDialFailed},
        {"error", "error", kDialFailed},
        {"hang", "hang", kDialFailed},
        {"fail-login", "fail-login", refused},
        {"fail-login", "fail-connect", refused},
        {"hang", "fail-login", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pptp) + "/" + c.l2tp);
        testsupport::RecordingPresenter caseBoxes;
        nm->SetPlugin("pptp", c.pptp);
        nm->SetPlugin("l2tp", c.l2tp);
        auto dialer = MakeDialer(activation);
        const auto start = Clock::now();
        EXPECT_EQ(dialer->Connect(kNode, u"frank", u"pw", 0), 0);
        const auto took = Clock::now() - start;
        // Two protocols, each bounded by the activation time, plus the requests.
        EXPECT_LT(took, 2 * activation + 3s) << Millis(took) << " ms";
        EXPECT_FALSE(dialer->IsConnected());
        EXPECT_EQ(caseBoxes.texts(), std::vector<std::u16string>{c.box});
        ExpectNothingLeft();
    }
}

TEST_F(RealDialerTest, DialWhileConnectedHangsUpFirst) {
    auto dialer = MakeDialer();
    ASSERT_EQ(dialer->Connect(kNode, u"erin", u"pw", 0), 1);
    const std::string first = nm->ActivePathOf("D7overe");
    ASSERT_EQ(dialer->Connect(u"10.77.0.1", u"erin", u"pw", 1), 1);
    EXPECT_NE(nm->ActivePathOf("D7overe"), first);
    EXPECT_EQ(nm->CountProfiles("D7overe"), 1);
    EXPECT_EQ(TunnelLinks().size(), 1u);
    EXPECT_EQ(dialer->HangUp(), 1);
    ExpectNothingLeft();
}

TEST_F(RealDialerTest, LeftoverOfThisUserIsRemovedBeforeTheDialAndOthersAreLeftAlone) {
    // A killed run's tunnel, up, and another user's idle profile of the same name.
    ASSERT_EQ(nm->Nmcli({"connection", "add", "type", "vpn", "con-name", "D7overe", "vpn-type",
                         "pptp", "vpn.data", "gateway=10.77.0.1, user=old, password-flags=0",
                         "vpn.secrets", "password=old", "ipv6.method", "ignore",
                         "connection.autoconnect", "no", "connection.permissions", "user:root"})
                  .first,
              0);
    ASSERT_EQ(nm->Nmcli({"connection", "up", "D7overe"}).first, 0);
    ASSERT_EQ(nm->Nmcli({"connection", "add", "type", "vpn", "con-name", "D7overe", "vpn-type",
                         "pptp", "vpn.data", "gateway=10.77.0.9, password-flags=0",
                         "connection.autoconnect", "no", "connection.permissions", "user:nobody"})
                  .first,
              0);
    ASSERT_EQ(nm->CountProfiles("D7overe"), 2);
    const std::string leftover = nm->ActivePathOf("D7overe");
    ASSERT_FALSE(leftover.empty());

    auto dialer = MakeDialer();
    EXPECT_EQ(dialer->RemoveLeftovers(), 1);
    EXPECT_EQ(nm->ActivePathOf("D7overe"), "");
    ASSERT_EQ(dialer->Connect(kNode, u"gina", u"pw", 0), 1);
    EXPECT_TRUE(boxes.texts().empty());
    EXPECT_NE(nm->ActivePathOf("D7overe"), leftover);
    EXPECT_EQ(nm->OwnersOf("D7overe"), (std::vector<std::string>{"user:nobody", "user:root"}));
    EXPECT_EQ(dialer->HangUp(), 1);
    EXPECT_EQ(nm->CountProfiles("D7overe"), 1); // the other user's
}

// A profile of the same name that this user shares with another is not ours
// to remove: only a profile for this user alone is a leftover.
TEST_F(RealDialerTest, ProfileSharedWithAnotherUserIsNoLeftover) {
    ASSERT_EQ(nm->Nmcli({"connection", "add", "type", "vpn", "con-name", "D7overe", "vpn-type",
                         "pptp", "vpn.data", "gateway=10.77.0.9, password-flags=0",
                         "connection.autoconnect", "no", "connection.permissions",
                         "user:root,user:nobody"})
                  .first,
              0);
    auto dialer = MakeDialer();
    EXPECT_EQ(dialer->RemoveLeftovers(), 0);
    EXPECT_EQ(nm->CountProfiles("D7overe"), 1);
}

// Cancelled while PPTP is tried: L2TP is not started after it.
TEST_F(RealDialerTest, CancelDuringPptpStartsNoL2tp) {
    nm->SetPlugin("pptp", "hang");
    auto dialer = MakeDialer();
    std::vector<std::u16string> attempts;
    dialer->SetAttemptObserver([&](std::u16string_view protocol) {
        attempts.emplace_back(protocol);
        if (protocol == u"PPTP")
            dialer->CancelDial();
    });
    EXPECT_EQ(dialer->Connect(kNode, u"kate", u"pw", 0), 0);
    EXPECT_EQ(attempts, std::vector<std::u16string>{u"PPTP"});
    EXPECT_TRUE(boxes.texts().empty()) << "a cancel needs no message";
    EXPECT_FALSE(dialer->IsConnected());
    ExpectNothingLeft();
}

TEST_F(RealDialerTest, DropIsReportedWithinASecondAndHangUpThenRemovesTheProfile) {
    auto dialer = MakeDialer();
    ASSERT_EQ(dialer->Connect(kNode, u"hank", u"pw", 0), 1);
    std::atomic<int> drops{0};
    std::atomic<Clock::rep> droppedAt{0};
    dialer->WatchForDrop([&] {
        droppedAt = Clock::now().time_since_epoch().count();
        ++drops;
    });
    // The watch starts on its own thread: give it the moment it needs.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(drops, 0);
    const auto killed = Clock::now();
    ASSERT_TRUE(nm->KillPlugin("pptp"));
    while (drops == 0 && Clock::now() - killed < 5s)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(drops, 1);
    const auto seen = Clock::time_point(Clock::duration(droppedAt.load())) - killed;
    std::printf("[ figure ] plug-in killed to drop reported: %ld ms\n", Millis(seen));
    EXPECT_LT(seen, 1s);
    EXPECT_TRUE(dialer->IsConnected()); // until the owner hangs up
    EXPECT_EQ(dialer->HangUp(), 1);
    ExpectNothingLeft();
    EXPECT_EQ(drops, 1);
}

TEST_F(RealDialerTest, OwnHangUpIsNoDrop) {
    auto dialer = MakeDialer();
    ASSERT_EQ(dialer->Connect(kNode, u"ivan", u"pw", 0), 1);
    std::atomic<int> drops{0};
    dialer->WatchForDrop([&] { ++drops; });
    EXPECT_EQ(dialer->HangUp(), 1);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(drops, 0);
}

TEST_F(RealDialerTest, HangUpIsHonestWhenNetworkManagerCannotBeReached) {
    auto dialer = MakeDialer();
    ASSERT_EQ(dialer->Connect(kNode, u"judy", u"pw", 0), 1);
    ASSERT_TRUE(nm->StopDaemon());
    EXPECT_EQ(dialer->HangUp(), CRasMorvex::kHangUpFailed);
    EXPECT_TRUE(dialer->IsConnected());
}

TEST_F(RealDialerTest, HangUpWithoutConnectionReturnsZero) {
    auto dialer = MakeDialer();
    EXPECT_EQ(dialer->HangUp(), 0);
    EXPECT_EQ(nm->CountProfiles("D7overe"), 0);
}

// What the installed plug-ins made of each start of the profile `id`:
// "accepted" when the plug-in took the settings and started its PPP programs
// (pppd with its plug-in, xl2tpd), which then fail on a kernel without PPP;
// "refused" when it rejected the settings.
std::map<std::string, std::string> PluginVerdicts(const std::string& daemonLog,
                                                  const std::string& id) {
    std::map<std::string, std::string> verdicts; // "pptp"/"l2tp" -> verdict
    std::string current;                         // the service of the start being followed
    std::istringstream in(daemonLog);
    for (std::string line; std::getline(in, line);) {
        const bool ours = line.find(",\"" + id + "\"]") != std::string::npos;
        if (const std::size_t starting = line.find("]: starting "); starting != std::string::npos)
            current = ours ? line.substr(starting + 12) : std::string();
        else if (current.empty())
            continue;
        else if (ours && line.find("failed to connect:") != std::string::npos)
            verdicts[current] = "refused";
        else if (line.find("nm-pptp-pppd-plugin.so loaded") != std::string::npos ||
                 line.find("xl2tpd started with pid") != std::string::npos)
            verdicts.emplace(current, "accepted");
    }
    return verdicts;
}

class InstalledPluginsTest : public RealDialerTest {
  protected:
    RealNetworkManager::Plugins plugins() const override {
        return RealNetworkManager::Plugins::Installed;
    }
    // The verdicts on `id` once `count` of them are in the daemon's log, which
    // it may write a moment after the request was answered.
    std::map<std::string, std::string> Verdicts(const std::string& id, std::size_t count) {
        const auto until = Clock::now() + 5s;
        auto verdicts = PluginVerdicts(nm->DaemonLog(), id);
        while (verdicts.size() < count && Clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            verdicts = PluginVerdicts(nm->DaemonLog(), id);
        }
        return verdicts;
    }
};

D7_SUITE_MAKES_NAMESPACES(InstalledPluginsTest);

TEST_F(InstalledPluginsTest, AcceptTheDialersProfileAndTheDialFailsCleanlyWithoutPpp) {
    for (int mode : {CRasMorvex::kModeAllTraffic, CRasMorvex::kModeTunnelOnly}) {
        SCOPED_TRACE(mode);
        testsupport::RecordingPresenter caseBoxes;
        auto dialer = MakeDialer(30s);
        EXPECT_EQ(dialer->Connect(kNode, u"kate", u"pw", mode), 0);
        EXPECT_EQ(caseBoxes.texts(), std::vector<std::u16string>{kDialFailed});
        EXPECT_FALSE(dialer->IsConnected());
        ExpectNothingLeft();
        const auto verdicts = Verdicts("D7overe", 2);
        EXPECT_EQ(verdicts,
                  (std::map<std::string, std::string>{{"l2tp", "accepted"}, {"pptp", "accepted"}}))
            << nm->DaemonLog();
        // The next mode's attempts are judged on their own.
        nm->ForgetDaemonLog();
    }
}

TEST_F(InstalledPluginsTest, RefuseAProfileWithAKeyTheyDoNotKnow) {
    // The dialer's keys plus one the plug-ins do not know: the acceptance
    // check above must not pass.
    for (const char* type : {"pptp", "l2tp"}) {
        SCOPED_TRACE(type);
        const std::string id = std::string("wrong-") + type;
        ASSERT_EQ(nm->Nmcli({"connection", "add", "type", "vpn", "con-name", id, "vpn-type", type,
                             "vpn.data",
                             "gateway=10.77.0.1, user=u, password-flags=0, refuse-eap=yes, "
                             "refuse-pap=yes, require-mppe=yes, lcp-echo-failure=5, "
                             "lcp-echo-interval=30, d7-unknown-key=yes",
                             "vpn.secrets", "password=pw", "ipv6.method", "ignore"})
                      .first,
                  0);
        EXPECT_NE(nm->Nmcli({"connection", "up", id}).first, 0);
        // The plug-in started no PPP program for it: the check above fails on
        // such a profile. (Its refusal shows in the log, mostly at once.)
        const auto verdicts = Verdicts(id, 1);
        EXPECT_NE(verdicts.count(type) != 0 ? verdicts.at(type) : "none", "accepted")
            << nm->DaemonLog();
    }
}

// Where the real daemon cannot stand for the case: the dialer on the stand-in.
class DialerWithStandIn : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(nm.running()); }

    static NetworkManagerRemoteAccess::Options Options(const std::string& busAddress) {
        NetworkManagerRemoteAccess::Options options;
        options.busAddress = busAddress;
        return options;
    }

    testsupport::NetworkManagerStandIn nm;
    testsupport::RecordingPresenter boxes;
    CRasMorvex dialer{std::make_unique<NetworkManagerRemoteAccess>(Options(nm.address()))};
};

TEST_F(DialerWithStandIn, ProfileRefusedByNetworkManagerFailsTheDialAndNothingIsActivated) {
    nm.RefuseNewProfiles(true);
    EXPECT_EQ(dialer.Connect(u"node.example.test", u"hank", u"pw", 0), 0);
    // The profile reaches NetworkManager with its activation.
    EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{kDialFailed});
    EXPECT_TRUE(nm.Activations().empty());
    EXPECT_FALSE(dialer.IsConnected());
}

TEST_F(DialerWithStandIn, AddressThatIsNoPlainAddressNeverReachesAProfile) {
    for (std::u16string_view address :
         {u"node.example.test\nremote 6.6.6.6", u"node example", u"", u"1.2.3.256"}) {
        EXPECT_EQ(dialer.Connect(address, u"hank", u"pw", 0), 0);
        EXPECT_FALSE(dialer.IsConnected());
    }
    EXPECT_EQ(boxes.texts(), std::vector<std::u16string>(4, u"连接错误请选择其他线路连接"));
    EXPECT_TRUE(nm.Activations().empty());
    EXPECT_TRUE(nm.Profiles().empty());
}

// A plug-in that hangs in its disconnect leaves the tunnel "deactivating" in
// NetworkManager; for the client that tunnel has ended already.
TEST_F(DialerWithStandIn, DropStuckInDeactivatingIsReportedWithinASecond) {
    ASSERT_EQ(dialer.Connect(u"10.77.0.1", u"leo", u"pw", 0), 1);
    std::atomic<int> drops{0};
    dialer.WatchForDrop([&] { ++drops; });
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(drops, 0);
    const auto stuckAt = Clock::now();
    ASSERT_EQ(nm.StickTunnelsInDeactivating(), 1);
    while (drops == 0 && Clock::now() - stuckAt < 5s)
        std::this_thread::sleep_for(2ms);
    const auto seen = Clock::now() - stuckAt;
    ASSERT_EQ(drops, 1);
    EXPECT_LT(seen, 1s) << Millis(seen) << " ms";
}

TEST(DialerWithoutNetworkManager, EntryCannotBeWritten) {
    testsupport::RecordingPresenter boxes;
    NetworkManagerRemoteAccess::Options options;
    options.busAddress = "unix:path=/nonexistent/d7overe-test-bus";
    CRasMorvex dialer(std::make_unique<NetworkManagerRemoteAccess>(options));
    EXPECT_EQ(dialer.Connect(u"node.example.test", u"ivan", u"pw", 0), 0);
    EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{kCreateFailed});
}

} // namespace
