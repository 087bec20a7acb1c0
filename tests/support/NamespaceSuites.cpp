/*
 * Decides, before any test runs, whether this run needs the namespaces. Suites register by name
 * through MarkSuiteMakingNamespaces, which the macro calls from a static initialiser.
 * EnterNamespacesForSelectedTests then walks every GoogleTest suite, keeps the marked ones and
 * checks each of their tests against --gtest_filter, and passes the answer to namespaces::Enter
 * with argv. Marks must be in place before that walk.
 */
#include "support/NamespaceSuites.h"
#include "support/TestNamespaces.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace testsupport {
namespace {

// A function-local static, so marks made from static initialisers in other translation units find
// the set already built, whatever order those initialisers run in.
std::set<std::string>& MarkedSuites() {
    static std::set<std::string> suites;
    return suites;
}

// GoogleTest's wildcards: '*' any text, '?' one character.
bool Matches(const char* pattern, const char* text) {
    if (*pattern == '\0')
        return *text == '\0';
    // Backtracking: '*' first tries to match nothing, then eats one character of text and tries
    // again, so "A*C" against "ABC" reaches C after the star has taken "B".
    if (*pattern == '*')
        return Matches(pattern + 1, text) || (*text != '\0' && Matches(pattern, text + 1));
    return *text != '\0' && (*pattern == '?' || *pattern == *text) &&
           Matches(pattern + 1, text + 1);
}

bool MatchesAny(const std::string& patterns, const std::string& name) {
    std::size_t start = 0;
    // `<=` lets a trailing empty pattern through: "A:" splits into "A" and "", and the empty one
    // matches only an empty name.
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(':', start);
        if (end == std::string::npos)
            end = patterns.size();
        if (Matches(patterns.substr(start, end - start).c_str(), name.c_str()))
            return true;
        start = end + 1;
    }
    return false;
}

// Whether --gtest_filter ("POSITIVE-NEGATIVE") selects `name`.
bool Selected(const std::string& filter, const std::string& name) {
    const std::size_t dash = filter.find('-');
    const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    const std::string negative =
        dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    // An empty positive part means every test, so the filter "-Slow.*" selects everything except
    // Slow's tests.
    return MatchesAny(positive.empty() ? "*" : positive, name) &&
           (negative.empty() || !MatchesAny(negative, name));
}

bool Marked(const std::string& suite) {
    // "Instances/Suite" for parameterised suites.
    const std::size_t slash = suite.rfind('/');
    // Marks are stored under the bare suite name, so one mark covers every instantiation of a
    // parameterised suite.
    return MarkedSuites().count(slash == std::string::npos ? suite : suite.substr(slash + 1)) > 0;
}

bool SelectedTestsMakeNamespaces() {
    const std::string filter = GTEST_FLAG_GET(filter);
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *tests.GetTestSuite(i);
        if (!Marked(suite.name()))
            continue;
        for (int j = 0; j < suite.total_test_count(); ++j) {
            // One selected test of a marked suite is enough.
            if (Selected(filter, std::string(suite.name()) + "." + suite.GetTestInfo(j)->name()))
                return true;
        }
    }
    return false;
}

} // namespace

bool MarkSuiteMakingNamespaces(const char* suite) {
    MarkedSuites().insert(suite);
    return true;
}

void EnterNamespacesForSelectedTests(char** argv) {
    // Listing the tests makes nothing.
    if (GTEST_FLAG_GET(list_tests))
        return;
    namespaces::Enter(argv, SelectedTestsMakeNamespaces());
}

} // namespace testsupport
