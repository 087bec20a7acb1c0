#include "platform/AddressRenewal.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "support/NetworkManagerStandIn.h"

#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>

using namespace platform;
using testsupport::NetworkManagerStandIn;

namespace {

VpnEntry Entry(const std::u16string& address) {
    VpnEntry entry;
    entry.serverAddress = address;
    entry.options = VpnOption::RemoteDefaultGateway | VpnOption::RequireMsChap2 |
                    VpnOption::RequireDataEncryption;
    entry.netProtocols = kNetProtocolIp;
    entry.strategy = VpnStrategy::PptpFirst;
    return entry;
}

TEST(NetworkManagerRemoteAccess, WritingReplacesAnIdleProfileLeftByAnEarlierRun) {
    NetworkManagerStandIn nm;
    ASSERT_TRUE(nm.running());
    nm.AddForeignVpn("D7overe", /*active=*/false); // an earlier run that ended without deleting it
    ASSERT_EQ(nm.ProfileIds(), std::vector<std::string>{"D7overe"});

    NetworkManagerRemoteAccess access({nm.address()});
    ASSERT_TRUE(access.WriteEntry(u"D7overe", Entry(u"new.example.test")));
    std::vector<NetworkManagerStandIn::Profile> profiles = nm.Profiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].data.front(),
              (std::pair<std::string, std::string>{"gateway", "new.example.test"}));
    access.DeleteEntry(u"D7overe");
    EXPECT_TRUE(nm.Profiles().empty());
}

TEST(NetworkManagerRemoteAccess, EntryOfAnOpenConnectionGoesWithItsHangUp) {
    NetworkManagerStandIn nm;
    ASSERT_TRUE(nm.running());
    NetworkManagerRemoteAccess access({nm.address()});
    ASSERT_TRUE(access.WriteEntry(u"D7overe", Entry(u"node.example.test")));
    DialOutcome outcome = access.Dial(u"D7overe", u"user", u"password");
    ASSERT_EQ(outcome.error, DialError::None);
    ASSERT_NE(outcome.handle, kNoConnection);
    access.DeleteEntry(u"D7overe");
    EXPECT_EQ(nm.ActiveConnections().size(), 1u); // deleting the entry keeps the tunnel
    access.HangUp(outcome.handle);
    EXPECT_TRUE(nm.ActiveConnections().empty());
    EXPECT_TRUE(nm.Profiles().empty());
}

TEST(NetworkManagerRemoteAccess, DialOfAnEntryNeverWrittenFails) {
    NetworkManagerStandIn nm;
    ASSERT_TRUE(nm.running());
    NetworkManagerRemoteAccess access({nm.address()});
    DialOutcome outcome = access.Dial(u"D7overe", u"user", u"password");
    EXPECT_EQ(outcome.error, DialError::Failed);
    EXPECT_EQ(outcome.handle, kNoConnection);
    EXPECT_TRUE(nm.Activations().empty());
}

TEST(NetworkManagerAddressRenewal, ReactivatesOnlyDevicesThatUseDhcp) {
    NetworkManagerStandIn nm;
    ASSERT_TRUE(nm.running());
    nm.AddWiredDevice("eth0", "auto");
    nm.AddWiredDevice("eth1", "manual");
    nm.AddForeignVpn("office");
    const std::size_t before = nm.Activations().size();

    NetworkManagerAddressRenewal({nm.address()}).RenewAddresses();

    auto activations = nm.Activations();
    ASSERT_EQ(activations.size(), before + 1);
    EXPECT_EQ(activations.back().second, "/org/freedesktop/NetworkManager/Devices/eth0");
}

TEST(NetworkManagerAddressRenewal, WithoutNetworkManagerNothingHappens) {
    // A NetworkManager on another bus, with a device the renewal would renew.
    NetworkManagerStandIn nm;
    ASSERT_TRUE(nm.running());
    nm.AddWiredDevice("eth0", "auto");
    const std::size_t before = nm.Activations().size();

    // No bus at the address: the renewal gives up at once, without waiting
    // out its call limit, and touches nothing.
    const auto start = std::chrono::steady_clock::now();
    NetworkManagerAddressRenewal("unix:path=/nonexistent/d7overe-test-bus",
                                 std::chrono::seconds(30))
        .RenewAddresses();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(nm.Activations().size(), before);

    // The same call on the stand-in's bus does renew: the check above can fail.
    NetworkManagerAddressRenewal(nm.address()).RenewAddresses();
    EXPECT_EQ(nm.Activations().size(), before + 1);
}

} // namespace
