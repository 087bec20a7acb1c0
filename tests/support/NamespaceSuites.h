#pragma once

// The test suites whose tests make network namespaces (netsim, the real
// NetworkManager). A test program's main() calls `EnterNamespacesForSelectedTests`
// after InitGoogleTest: when this run selects a test of such a suite and does
// not run as root, the program goes on inside a user namespace (see
// TestNamespaces.h); other runs stay as they are, as the user they run as.
namespace testsupport {

bool MarkSuiteMakingNamespaces(const char* suite);

// `argv` as main() received it, before InitGoogleTest took its flags out.
void EnterNamespacesForSelectedTests(char** argv);

} // namespace testsupport

#define D7_SUITE_MAKES_NAMESPACES(Suite)                                                           \
    [[maybe_unused]] static const bool d7MakesNamespaces##Suite =                                  \
        testsupport::MarkSuiteMakingNamespaces(#Suite)
