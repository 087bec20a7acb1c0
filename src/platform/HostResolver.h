#pragma once

#include "platform/IcmpSocket.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Looks up many hosts at once under one deadline. A lookup blocks for as long
// as the system's resolver waits (seconds per name when it does not answer),
// so names are looked up side by side by a few worker threads, and whatever is
// not known by the deadline counts as not found. Workers still waiting then
// take no further name and end with their lookup, after the caller went on.
namespace platform {

inline constexpr std::size_t kResolverWorkers = 32;

// `ResolveIpv4Host` for each of `hosts`, in their order. Dotted addresses are
// read at once; names are looked up by at most `workers` threads.
std::vector<std::optional<Ipv4Address>> ResolveIpv4Hosts(const std::vector<std::string>& hosts,
                                                         std::chrono::milliseconds deadline,
                                                         std::size_t workers = kResolverWorkers);

} // namespace platform
