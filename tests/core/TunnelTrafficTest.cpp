// Traffic through the tunnel: the dialer brings the test plug-in's tunnel up
// to a node of the simulated network (tools/netsim), whose namespace is the
// far side of NetworkManager's; echo requests routed into the tunnel come
// back after that node's delay, and not at all from a node that never answers.
#include "core/CRasMorvex.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "support/NamespaceSuites.h"
#include "support/NetSim.h"
#include "support/RealNetworkManager.h"
#include "support/RecordingPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using core::CRasMorvex;
using platform::NetworkManagerRemoteAccess;
using testsupport::NetSim;
using testsupport::RealNetworkManager;
using namespace std::chrono_literals;

namespace {

class TunnelTrafficTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::string& why : {NetSim::Unavailable(), RealNetworkManager::Unavailable()}) {
            if (!why.empty())
                GTEST_SKIP() << "Skipped: " << why;
        }
        network = std::make_unique<NetSim>(std::vector<std::string>{
            "198.18.0.1=35", "198.18.0.2=120", "198.18.0.3=silent"});
        ASSERT_TRUE(network->running()) << network->error();
        nm = std::make_unique<RealNetworkManager>(RealNetworkManager::Plugins::Test,
                                                  network->name());
        ASSERT_TRUE(nm->running()) << nm->error();
    }

    // The shortest of three round trips (the machine's own noise only adds),
    // -1 when none came back.
    double ShortestRoundTrip(const std::string& address, std::chrono::milliseconds wait) const {
        double shortest = -1;
        for (int i = 0; i < 3; ++i) {
            const double trip = nm->RoundTrip(address, wait);
            if (trip >= 0 && (shortest < 0 || trip < shortest))
                shortest = trip;
        }
        return shortest;
    }

    std::unique_ptr<NetSim> network;
    std::unique_ptr<RealNetworkManager> nm;
    testsupport::RecordingPresenter boxes;
};

D7_SUITE_MAKES_NAMESPACES(TunnelTrafficTest);

TEST_F(TunnelTrafficTest, EchoThroughTheTunnelComesBackAfterTheNodesDelay) {
    struct Case {
        std::string node;
        double delay; // ms; negative: the node never answers
    };
    for (const Case& c : {Case{"198.18.0.1", 35}, Case{"198.18.0.2", 120}, Case{"198.18.0.3", -1}}) {
        SCOPED_TRACE(c.node);
        NetworkManagerRemoteAccess::Options options;
        options.busAddress = nm->address();
        CRasMorvex dialer(std::make_unique<NetworkManagerRemoteAccess>(options));
        const std::u16string dialled(c.node.begin(), c.node.end());
        ASSERT_EQ(dialer.Connect(dialled, u"alice", u"secret", CRasMorvex::kModeAllTraffic), 1);
        // The peer, and an address only the tunnel's default route leads to.
        for (const char* address : {"10.66.0.1", "203.0.113.7"}) {
            SCOPED_TRACE(address);
            ASSERT_EQ(nm->RouteDevice(address).rfind("d7tun", 0), 0u);
            const double trip = ShortestRoundTrip(address, c.delay < 0 ? 600ms : 1500ms);
            std::printf("[ figure ] echo through the tunnel to %s, node %s (%.0f ms): %.1f ms\n",
                        address, c.node.c_str(), c.delay, trip);
            if (c.delay < 0) {
                EXPECT_EQ(trip, -1);
            } else {
                EXPECT_GE(trip, c.delay);
                EXPECT_LT(trip, c.delay + 25);
            }
        }
        EXPECT_EQ(dialer.HangUp(), 1);
    }
}

} // namespace
