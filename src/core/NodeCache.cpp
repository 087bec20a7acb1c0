#include "core/NodeCache.h"

#include "app/FileLocations.h"
#include "core/DataFile.h"
#include "core/NodeAddress.h"
#include "core/NodeTable.h"
#include "platform/TextCodec.h"

#include <array>
#include <optional>

namespace core {
namespace {

std::string FieldBytes(std::u16string_view text) {
    return platform::CutAnsi(platform::ToAnsi(text), kNodeCacheWriteField - 1);
}

std::u16string FieldText(const std::string& bytes, std::size_t maxCharacters) {
    return platform::CutText(platform::FromAnsi(platform::CutAnsi(bytes, kNodeCacheReadField - 1)),
                             maxCharacters);
}

} // namespace

std::string FormatNodeCache(const std::vector<NodeEntry>& nodes) {
    std::string plain;
    for (const NodeEntry& node : nodes) {
        std::string record = FieldBytes(node.name) + "-" + FieldBytes(node.address) + "-" +
                             FieldBytes(node.reservedA) + "-" + FieldBytes(node.reservedB) + "-" +
                             std::to_string(node.latency) + ";";
        if (plain.size() + record.size() >= kNodeCacheTextLimit)
            break;
        plain += record;
    }
    return plain;
}

void ParseNodeCache(std::string_view plain, NodeTable& table) {
    std::array<std::string, 4> fields;
    std::size_t counter = 0;
    std::string buffer;
    for (char c : plain) {
        if (c == '\0')
            break;
        if (c == '-' && counter < fields.size()) {
            fields[counter++] = std::move(buffer);
            buffer.clear();
        } else if (c == ';') {
            // The address is checked as the table keeps it: a longer one cut
            // to its limit may end as no address at all.
            const std::u16string address =
                counter == fields.size() ? FieldText(fields[1], NodeEntry::kAddressMax)
                                         : std::u16string();
            if (IsNodeAddress(address) &&
                table.AddNode(FieldText(fields[0], NodeEntry::kNameMax), address,
                              FieldText(fields[2], NodeEntry::kReservedAMax),
                              FieldText(fields[3], kNodeCacheReservedBRead),
                              platform::ParseLeadingInt(
                                  platform::CutAnsi(buffer, kNodeCacheReadField - 1))) == 0)
                return; // the table is full
            counter = 0;
            buffer.clear();
        } else {
            buffer += c;
        }
    }
}

int SaveNodeCache(const NodeTable& table) {
    // An empty table is never a node list worth keeping: it comes from a start
    // whose download or version check failed, and writing it would leave every
    // later start (whose stored tag still matches) with no nodes at all.
    if (table.nodeCount() == 0)
        return 0;
    return WriteDataFile(app::NodeCacheFile(), FormatNodeCache(table.Nodes())) ? 1 : 0;
}

int LoadNodeCache(NodeTable& table) {
    std::optional<std::string> plain = ReadDataFile(app::NodeCacheFile(), kNodeCacheTextLimit - 1);
    if (!plain)
        return 0;
    ParseNodeCache(*plain, table);
    return 1;
}

} // namespace core
