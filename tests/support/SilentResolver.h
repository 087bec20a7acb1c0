#pragma once

#include <functional>

// Runs code where the system's resolver never answers: in a child process with
// a mount and network namespace of its own, whose "/etc/resolv.conf" names a
// name server on loopback that takes every query and never replies. The
// machine's own resolver and network are not touched. Needs root or user
// namespaces.
namespace testsupport {

// The child's exit code from `body`, or kSilentResolverUnavailable when the
// namespaces could not be made (the caller skips), or -1 when the child died.
inline constexpr int kSilentResolverUnavailable = 77;
int RunWithSilentResolver(const std::function<int()>& body);

} // namespace testsupport
