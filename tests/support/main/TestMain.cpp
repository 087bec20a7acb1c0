// main() of the test programs without windows: GoogleTest's own, and a user
// namespace for the tests that make network namespaces (NamespaceSuites.h).
#include "support/NamespaceSuites.h"

#include <gtest/gtest.h>

#include <vector>

int main(int argc, char** argv) {
    std::vector<char*> original(argv, argv + argc + 1);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::EnterNamespacesForSelectedTests(original.data());
    return RUN_ALL_TESTS();
}
