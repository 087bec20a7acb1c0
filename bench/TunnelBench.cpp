// Tunnel benchmark: against the real NetworkManager in a namespace with the
// test plug-in (tests/support/RealNetworkManager.h), ROUNDS times: the dial of
// mode 0 until the tunnel is up, and the time from the plug-in's death to the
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

void Report(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-32s median %7.1f ms   min %7.1f ms   max %7.1f ms\n", what,
                values[values.size() / 2], values.front(), values.back());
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
    Report("dial, mode 0, until up", dials);
    Report("plug-in killed to drop report", drops);
    return 0;
}
