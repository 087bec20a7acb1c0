// Survey benchmark: one survey of 200 distinct addresses (150 answering after
// 5 to 400 ms, 50 silent) in the simulated ICMP network, timed side by side
// with Debian's fping on the same addresses, in the same namespace and run.
//
//   build/bench/bench_SurveyBench [ROUNDS]      (root or a user namespace; see README, Benchmarks)
//
// The survey's floor is two time-outs of 800 ms: a silent address is given up
// after its second attempt. fping is run with the same attempts, time-out and
// packet size: fping -q -t 800 -r 1 -B 1 -i 0 -b 204
// (-i 0: no pause between packets, fping's fastest; root only).
#include "core/LatencySurvey.h"
#include "core/NodeTable.h"
#include "platform/CStringArray.h"
#include "support/NetSim.h"
#include "support/NoWindowLink.h"
#include "support/TestNamespaces.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswering = 150;
constexpr int kSilent = 50;
constexpr double kFloorSeconds = 1.6;

std::string Address(int i) {
    return "198.18." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
}

int DelayOf(int i) {
    return 5 + i * (400 - 5) / (kAnswering - 1);
}

struct SurveyRun {
    double seconds = 0;
    int answered = 0;
    int silent = 0;
    int worstExcess = 0; // largest measured minus configured delay, in ms
};

SurveyRun TimeSurvey(const std::vector<std::string>& addresses) {
    core::NodeTable table;
    for (const std::string& address : addresses)
        table.AddNode(u"节点", std::u16string(address.begin(), address.end()), u"", u"", 0);
    auto started = Clock::now();
    core::RefreshSurveyWorker(std::make_shared<testsupport::NoWindowLink>(), table);
    SurveyRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::map<std::u16string, int> indexOf;
    for (int i = 0; i < static_cast<int>(addresses.size()); ++i)
        indexOf[std::u16string(addresses[i].begin(), addresses[i].end())] = i;
    for (const core::DistinctAddress& entry : table.DistinctAddresses()) {
        int i = indexOf[entry.address];
        int latency = entry.latency;
        if (latency == core::LatencyNoReply) {
            ++run.silent;
        } else if (latency > 0 && latency < core::LatencyNoReply) {
            ++run.answered;
            run.worstExcess = std::max(run.worstExcess, std::abs(latency - DelayOf(i)));
        }
    }
    return run;
}

// fping's wall time, or a negative value when it cannot be run.
double TimeFping(const std::vector<std::string>& addresses) {
    std::vector<std::string> args = {"fping", "-q", "-t", "800", "-r", "1",
                                     "-B",    "1",  "-i", "0",   "-b", "204"};
    args.insert(args.end(), addresses.begin(), addresses.end());
    const platform::CStringArray argv(std::move(args));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    auto started = Clock::now();
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, "fping", &actions, nullptr, argv.get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // fping exits 1 when some targets are unreachable, as 50 are here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    testsupport::namespaces::Enter(argv, true);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string why = testsupport::NetSim::Unavailable();
    if (!why.empty()) {
        std::fprintf(stderr, "bench_SurveyBench needs the simulated network: %s\n", why.c_str());
        return 1;
    }

    std::vector<std::string> nodes;
    std::vector<std::string> addresses;
    for (int i = 0; i < kAnswering + kSilent; ++i) {
        addresses.push_back(Address(i));
        nodes.push_back(Address(i) + "=" +
                        (i < kAnswering ? std::to_string(DelayOf(i)) : "silent"));
    }
    testsupport::NetSim network(nodes);
    if (!network.running()) {
        std::fprintf(stderr, "netsim: %s\n", network.error().c_str());
        return 1;
    }
    testsupport::NetSim::Inside inside(network);
    if (!inside.entered()) {
        std::fprintf(stderr, "cannot enter the namespace %s\n", network.name().c_str());
        return 1;
    }

    std::printf("%d distinct addresses (%d answering after 5..400 ms, %d silent) in %s\n",
                kAnswering + kSilent, kAnswering, kSilent, network.name().c_str());
    std::printf("%-6s %12s %12s %8s %16s\n", "round", "survey s", "fping s", "ratio",
                "worst error ms");
    std::vector<double> surveyTimes, fpingTimes;
    for (int round = 1; round <= rounds; ++round) {
        SurveyRun survey = TimeSurvey(addresses);
        double fping = TimeFping(addresses);
        if (survey.answered != kAnswering || survey.silent != kSilent)
            std::printf("  survey results off: %d answered, %d silent\n", survey.answered,
                        survey.silent);
        if (fping < 0) {
            std::fprintf(stderr, "fping could not be run (is it installed?)\n");
            return 1;
        }
        surveyTimes.push_back(survey.seconds);
        fpingTimes.push_back(fping);
        std::printf("%-6d %12.3f %12.3f %8.3f %16d\n", round, survey.seconds, fping,
                    survey.seconds / fping, survey.worstExcess);
    }
    double survey = Median(surveyTimes);
    double fping = Median(fpingTimes);
    std::printf(
        "median survey %.3f s, fping %.3f s, survey/fping %.3f, survey/floor(%.1f s) %.3f\n",
        survey, fping, survey / fping, kFloorSeconds, survey / kFloorSeconds);
    return 0;
}
