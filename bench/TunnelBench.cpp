// Tunnel benchmark: against the real NetworkManager in a namespace with the
// test plug-in (tests/support/RealNetworkManager.h), ROUNDS times: one whole
// use of a tunnel by the dialer (the profile added and brought up until
// activated, then taken down and deleted) and the same by NetworkManager's
// command-line client, alternately on the same bed; then the dial of mode 0
// until the tunnel is up, and the time from the plug-in's death to the
// dialer's drop report; then the hang-up.
//
//   build/bench/bench_TunnelBench [ROUNDS]      (root or a user namespace; see README, Benchmarks)
#include "core/CRasMorvex.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "support/RealNetworkManager.h"
#include "support/TestNamespaces.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-40s median %7.1f ms   min %7.1f ms   max %7.1f ms\n", what,
                values[values.size() / 2], values.front(), values.back());
}

// The times of one whole use of a tunnel: until it is up, and until its
// profile is gone again. Negative when a step failed.
struct Use {
    double up = -1;
    double whole = -1;
};

Use DialerUse(core::CRasMorvex& dialer) {
    Use use;
    const auto start = Clock::now();
    if (dialer.Connect(u"10.77.0.1", u"bench", u"bench", 0) != 1)
        return use;
    use.up = Millis(Clock::now() - start);
    if (dialer.HangUp() == 1)
        use.whole = Millis(Clock::now() - start);
    return use;
}

// nmcli with a profile like the dialer's (the password kept in the profile,
// as a user of nmcli would); "up" returns once the tunnel is activated,
// "down" once it is deactivated.
Use NmcliUse(const testsupport::RealNetworkManager& nm) {
    const std::string id = "bench-nmcli";
    const std::string data =
        "gateway=10.77.0.1, user=bench, password-flags=0, refuse-eap=yes, refuse-pap=yes, "
        "require-mppe=yes, lcp-echo-failure=5, lcp-echo-interval=30";
    Use use;
    const auto start = Clock::now();
    if (nm.Nmcli({"connection", "add", "type", "vpn", "con-name", id, "vpn-type",
                  platform::NetworkManagerRemoteAccess::kPptpService, "vpn.data", data,
                  "vpn.secrets", "password=bench"})
                .first != 0 ||
        nm.Nmcli({"connection", "up", "id", id}).first != 0)
        return use;
    use.up = Millis(Clock::now() - start);
    if (nm.Nmcli({"connection", "down", "id", id}).first == 0 &&
        nm.Nmcli({"connection", "delete", "id", id}).first == 0)
        use.whole = Millis(Clock::now() - start);
    return use;
}

} // namespace

int main(int argc, char** argv) {
    testsupport::namespaces::Enter(argv, true);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (const std::string why = testsupport::RealNetworkManager::Unavailable(); !why.empty()) {
        std::fprintf(stderr, "cannot run: %s\n", why.c_str());
        return 1;
    }
    testsupport::RealNetworkManager nm;
    if (!nm.running()) {
        std::fprintf(stderr, "%s\n", nm.error().c_str());
        return 1;
    }
    platform::NetworkManagerRemoteAccess::Options options;
    options.busAddress = nm.address();
    core::CRasMorvex dialer(std::make_unique<platform::NetworkManagerRemoteAccess>(options));

    std::vector<double> dialerUp, dialerWhole, nmcliUp, nmcliWhole;
    for (int round = 0; round < rounds; ++round) {
        const Use byDialer = DialerUse(dialer);
        const Use byNmcli = NmcliUse(nm);
        if (byDialer.whole < 0 || byNmcli.whole < 0) {
            std::fprintf(stderr, "round %d: the %s failed\n", round,
                         byDialer.whole < 0 ? "dialer" : "command-line client");
            return 1;
        }
        dialerUp.push_back(byDialer.up);
        dialerWhole.push_back(byDialer.whole);
        nmcliUp.push_back(byNmcli.up);
        nmcliWhole.push_back(byNmcli.whole);
    }

    std::vector<double> dials;
    std::vector<double> drops;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        if (dialer.Connect(u"10.77.0.1", u"bench", u"bench", 0) != 1) {
            std::fprintf(stderr, "round %d: the dial failed\n", round);
            return 1;
        }
        dials.push_back(Millis(Clock::now() - start));
        std::atomic<Clock::rep> droppedAt{0};
        dialer.WatchForDrop([&] { droppedAt = Clock::now().time_since_epoch().count(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the watch settles
        const auto killed = Clock::now();
        nm.KillPlugin("pptp");
        while (droppedAt == 0 && Clock::now() - killed < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (droppedAt == 0) {
            std::fprintf(stderr, "round %d: no drop reported\n", round);
            return 1;
        }
        drops.push_back(Millis(Clock::time_point(Clock::duration(droppedAt.load())) - killed));
        dialer.HangUp();
    }
    std::printf("%d rounds, real NetworkManager, test plug-in\n", rounds);
    Report("dialer: add and up", dialerUp);
    Report("nmcli: add and up", nmcliUp);
    Report("dialer: add, up, down, delete", dialerWhole);
    Report("nmcli: add, up, down, delete", nmcliWhole);
    std::printf("nmcli / dialer (medians): until up %.2f, whole use %.2f\n",
                Median(nmcliUp) / Median(dialerUp), Median(nmcliWhole) / Median(dialerWhole));
    Report("dial, mode 0, until up", dials);
    Report("plug-in killed to drop report", drops);
    return 0;
}
