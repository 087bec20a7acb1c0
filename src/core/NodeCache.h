#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The node cache "seti.dat" (where `app::NodeCacheFile` puts it), scrambled with
// `DataFileOffset`. Its plain text is one record per node, in table order, with
// nothing between records:
//   name "-" address "-" reservedA "-" reservedB "-" latency ";"
// texts in the ANSI code page, the latency in decimal.
namespace core {

class NodeTable;
struct NodeEntry;

inline constexpr char kNodeCacheFileName[] = "seti.dat";
// The plain text the writer produces stays below this many bytes; the reader
// takes as much, so every cache the program writes reads back whole.
inline constexpr std::size_t kNodeCacheTextLimit = 40960;
// Bytes a text field may take when written (with its terminator).
inline constexpr std::size_t kNodeCacheWriteField = 300;
// Bytes a field may take when read (with its terminator).
inline constexpr std::size_t kNodeCacheReadField = 200;
// `reservedB` is read back to this many characters, though the table holds 99.
inline constexpr std::size_t kNodeCacheReservedBRead = 49;

// The plain text of the cache for `nodes`. Records that would take the text to
// kNodeCacheTextLimit bytes or more are left out, whole.
std::string FormatNodeCache(const std::vector<NodeEntry>& nodes);

// Adds the nodes of a plain cache text to `table`. The text ends at its first
// zero byte; text after the last ';' is ignored, and so is a record without
// its four '-' separators.
void ParseNodeCache(std::string_view plain, NodeTable& table);

// Writes the table to "seti.dat", replacing it atomically. Returns 1, or 0 when
// the table is empty or the file could not be written (nothing is reported;
// the old file stays).
int SaveNodeCache(const NodeTable& table);

// Reads "seti.dat" into the table. Returns 1, or 0 when the file cannot be
// opened.
int LoadNodeCache(NodeTable& table);

} // namespace core
