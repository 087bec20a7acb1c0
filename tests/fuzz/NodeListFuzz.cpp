// The service's node list reply, read as the download worker reads it: the
// body in a zero-filled buffer of the worker's size, turned into text, parsed
// into a table, and the table written as the node cache and read back.
#include "FuzzCheck.h"
#include "core/NetworkCheck.h"
#include "core/NodeCache.h"
#include "core/NodeList.h"
#include "core/NodeTable.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace core;

namespace {

// A text the cache carries unchanged: no record end inside it, and nothing
// that the ANSI code page cannot hold.
bool CacheSafe(const std::u16string& text) {
    return text.find(u';') == std::u16string::npos &&
           platform::FromAnsi(platform::ToAnsi(text)) == text;
}

// What the cache gives back for a text written into it: the field as written
// (kNodeCacheWriteField - 1 bytes), then as read (kNodeCacheReadField - 1 bytes).
std::u16string ThroughCache(const std::u16string& text, std::size_t maxCharacters) {
    std::string written = platform::CutAnsi(platform::ToAnsi(text), kNodeCacheWriteField - 1);
    return platform::CutText(
        platform::FromAnsi(platform::CutAnsi(written, kNodeCacheReadField - 1)), maxCharacters);
}

void CheckCacheRoundTrip(const std::vector<NodeEntry>& nodes) {
    std::string plain = FormatNodeCache(nodes);
    FUZZ_CHECK(plain.size() < kNodeCacheTextLimit);
    if (!std::all_of(nodes.begin(), nodes.end(), [](const NodeEntry& node) {
            return CacheSafe(node.name) && CacheSafe(node.address);
        }))
        return;
    const auto written = static_cast<std::size_t>(std::count(plain.begin(), plain.end(), ';'));
    FUZZ_CHECK(written <= nodes.size());
    NodeTable back;
    ParseNodeCache(plain, back);
    FUZZ_CHECK(static_cast<std::size_t>(back.nodeCount()) == written);
    for (std::size_t i = 0; i < written; ++i) {
        NodeEntry read = back.node(static_cast<int>(i));
        FUZZ_CHECK(read.name == ThroughCache(nodes[i].name, NodeEntry::kNameMax));
        FUZZ_CHECK(read.address == ThroughCache(nodes[i].address, NodeEntry::kAddressMax));
        FUZZ_CHECK(read.latency == nodes[i].latency);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The worker's zero-filled reply buffer.
    static std::vector<char> body(kNodeListBodyCapacity);
    std::fill(body.begin(), body.end(), '\0');
    const std::size_t length = std::min(size, kNodeListBodyCapacity - 1);
    std::memcpy(body.data(), data, length);

    NodeTable table;
    const int added = ParseNodeList(NodeListText(body.data(), length, body.size()), table);
    FUZZ_CHECK(added == table.nodeCount());
    FUZZ_CHECK(table.nodeCount() <= NodeTable::kNodeCapacity);
    FUZZ_CHECK(table.distinctCount() <= table.nodeCount());

    const std::vector<NodeEntry> nodes = table.Nodes();
    for (const NodeEntry& node : nodes) {
        FUZZ_CHECK(!node.name.empty() && node.name.size() <= NodeEntry::kNameMax);
        FUZZ_CHECK(!node.address.empty() && node.address.size() <= NodeEntry::kAddressMax);
        // Fields are split at these; none can be inside one.
        FUZZ_CHECK(node.name.find_first_of(u":-") == std::u16string::npos);
        FUZZ_CHECK(node.address.find_first_of(u":-") == std::u16string::npos);
        FUZZ_CHECK(node.reservedA.empty() && node.reservedB.empty());
    }
    for (const DistinctAddress& entry : table.DistinctAddresses())
        FUZZ_CHECK(!entry.address.empty());
    CheckCacheRoundTrip(nodes);
    return 0;
}
