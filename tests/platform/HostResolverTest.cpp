#include "platform/HostResolver.h"
#include "support/SilentResolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

platform::Ipv4Address Dotted(const char* text) {
    return ::inet_addr(text);
}

} // namespace

TEST(HostResolver, AnswersKeepTheOrderOfTheHosts) {
    const std::vector<std::string> hosts = {"198.18.0.1", "localhost", "no-such-host.invalid",
                                            "10.1.2.3", "", "localhost"};
    const auto answers = platform::ResolveIpv4Hosts(hosts, 10s, 2);
    ASSERT_EQ(answers.size(), hosts.size());
    EXPECT_EQ(answers[0], Dotted("198.18.0.1"));
    EXPECT_EQ(answers[1], Dotted("127.0.0.1"));
    EXPECT_FALSE(answers[2].has_value());
    EXPECT_EQ(answers[3], Dotted("10.1.2.3"));
    EXPECT_FALSE(answers[4].has_value());
    EXPECT_EQ(answers[5], Dotted("127.0.0.1"));
    EXPECT_TRUE(platform::ResolveIpv4Hosts({}, 1s).empty());
}

// With a resolver that never answers, each name would hold a lookup for the
// resolver's full wait (10 s); the names count as not found at the deadline,
// and the dotted addresses among them are still read.
TEST(HostResolver, NamesNotKnownByTheDeadlineCountAsNotFound) {
    const int code = testsupport::RunWithSilentResolver([] {
        std::vector<std::string> hosts;
        for (int i = 0; i < 40; ++i)
            hosts.push_back("n" + std::to_string(i) + ".survey.test");
        hosts.push_back("198.18.0.7");
        const auto start = std::chrono::steady_clock::now();
        const auto answers = platform::ResolveIpv4Hosts(hosts, 1500ms);
        const auto took = std::chrono::steady_clock::now() - start;
        for (std::size_t i = 0; i + 1 < hosts.size(); ++i)
            if (answers[i].has_value())
                return 1;
        if (answers.back() != Dotted("198.18.0.7"))
            return 2;
        // Well short of one name's own wait: the names did not go one by one.
        return took >= 1400ms && took < 6s ? 0 : 3;
    });
    if (code == testsupport::kSilentResolverUnavailable)
        GTEST_SKIP() << "no namespaces for a silent resolver here";
    EXPECT_EQ(code, 0) << "1: a name was found, 2: the dotted address was lost, "
                          "3: the deadline did not bound the lookups";
}
