#pragma once

#include <string_view>

// What may stand as a node's address: the probe's target and the tunnel's
// gateway. The address comes from the service's list or from the cache file,
// and reaches the resolver and NetworkManager's profile as it is; anything
// beyond a plain address (blanks, line breaks, other characters) must not.
namespace core {

inline constexpr std::size_t kHostNameMax = 253;
inline constexpr std::size_t kHostLabelMax = 63;

// True for an IPv4 dotted quad ("10.0.0.1": four numbers 0..255) or a host
// name: labels of 1 to 63 letters, digits and hyphens, no hyphen at either end
// of a label, separated by single dots, at most 253 characters in all (one
// final dot allowed). Text of digits and dots only must be a dotted quad.
bool IsNodeAddress(std::u16string_view address);

} // namespace core
