// Name lookup benchmark: one survey of 200 node names while the resolver never
// answers (a name server on loopback that takes the queries and stays silent,
// in a mount and network namespace of the benchmark's own). Each name would
// hold its lookup for the resolver's full wait; the survey looks them up side
// by side under one deadline, so it should end within the deadline plus its
// own probing time (nothing to probe here: no name resolves).
//
//   build/bench/bench_ResolveBench [ROUNDS]   (root or user namespaces; see README)
#include "core/LatencyProbe.h"
#include "core/LatencySurvey.h"
#include "core/NodeTable.h"
#include "support/NoWindowLink.h"
#include "support/SilentResolver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNames = 200;

// Exit code: 0 when every name counted as unreachable, 1 otherwise; the time
// is printed by the child itself.
int TimedSurvey(int round) {
    core::NodeTable table;
    for (int i = 0; i < kNames; ++i) {
        const std::string name = "node" + std::to_string(i) + ".survey.test";
        table.AddNode(u"节点", std::u16string(name.begin(), name.end()), u"", u"", 0);
    }
    const auto started = Clock::now();
    core::RefreshSurveyWorker(std::make_shared<testsupport::NoWindowLink>(), table);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    int unreachable = 0;
    for (const core::DistinctAddress& entry : table.DistinctAddresses())
        unreachable += entry.latency == core::LatencyUnmeasured ? 1 : 0;
    const double bound = std::chrono::duration<double>(core::kResolveDeadline).count();
    std::printf("%-6d %10.3f %12d %10.3f\n", round, seconds, unreachable, seconds / bound);
    return unreachable == kNames ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("%d names, resolver silent, lookup deadline %.1f s (each name alone would wait "
                "the resolver's own 10 s)\n",
                kNames, std::chrono::duration<double>(core::kResolveDeadline).count());
    std::printf("%-6s %10s %12s %10s\n", "round", "survey s", "unreachable", "/deadline");
    for (int round = 1; round <= rounds; ++round) {
        std::fflush(stdout);
        const int code = testsupport::RunWithSilentResolver([round] { return TimedSurvey(round); });
        if (code == testsupport::kSilentResolverUnavailable) {
            std::fprintf(stderr, "bench_ResolveBench: no mount and network namespace here\n");
            return 1;
        }
        if (code != 0) {
            std::fprintf(stderr, "bench_ResolveBench: some name did not count as unreachable\n");
            return 1;
        }
    }
    return 0;
}
