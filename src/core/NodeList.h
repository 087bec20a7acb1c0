#pragma once

#include <cstddef>
#include <string_view>

// The service's node list: records separated by ':', each a run of fields
// separated by '-' (several '-' count as one, leading '-' are skipped):
//   name - address - kind - x - x - x - latency preset - ...
// Kind 2 marks a node that does not answer ICMP echo; its latency is 800
// whatever the preset says.
namespace core {

class NodeTable;

// Fields a record must have to give a node: name, address and kind.
inline constexpr std::size_t kNodeListMinimumFields = 3;
// Position of the latency preset, counting from 1.
inline constexpr std::size_t kNodeListPresetField = 7;
inline constexpr int kNodeKindSilent = 2;

// Adds the nodes of `text` to `table` in order and returns how many were added.
// A record with fewer than three fields is skipped; one without a preset gets
// latency 0 (the first survey measures it); texts over their limits are cut;
// records beyond the table's capacity are left out.
int ParseNodeList(std::u16string_view text, NodeTable& table);

// The node list reply as read into a buffer of `capacity` bytes: the text up
// to its first zero byte, without a leading UTF-8 byte-order mark, in wide
// text. When the reply filled the buffer, it was cut, and the record cut in
// two is dropped rather than read as a shorter node.
std::u16string NodeListText(const char* body, std::size_t length, std::size_t capacity);

} // namespace core
