// The node cache "seti.dat", read as the program reads it (at most
// kNodeCacheTextLimit - 1 bytes, unscrambled, parsed), then written and read
// again: what the program writes from any cache reads back as written.
#include "FuzzCheck.h"
#include "core/DataFile.h"
#include "core/NodeCache.h"
#include "core/NodeTable.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data),
                           std::min(size, kNodeCacheTextLimit - 1));
    const std::string plain = Unscramble(file);
    FUZZ_CHECK(Scramble(plain) == file);

    NodeTable table;
    ParseNodeCache(plain, table);
    FUZZ_CHECK(table.nodeCount() <= NodeTable::kNodeCapacity);
    FUZZ_CHECK(table.distinctCount() <= table.nodeCount());
    const std::vector<NodeEntry> nodes = table.Nodes();
    for (const NodeEntry& node : nodes) {
        FUZZ_CHECK(node.name.size() <= NodeEntry::kNameMax);
        FUZZ_CHECK(node.address.size() <= NodeEntry::kAddressMax);
        FUZZ_CHECK(node.reservedA.size() <= NodeEntry::kReservedAMax);
        FUZZ_CHECK(node.reservedB.size() <= kNodeCacheReservedBRead);
        for (const std::u16string* text :
             {&node.name, &node.address, &node.reservedA, &node.reservedB})
            FUZZ_CHECK(text->find_first_of(std::u16string_view(u"-;\0", 3)) ==
                       std::u16string::npos);
    }

    // Writing is lossy only once (text the code page lacks, fields over their
    // limits, records over the size limit); the second round changes nothing.
    const std::string written = FormatNodeCache(nodes);
    FUZZ_CHECK(written.size() < kNodeCacheTextLimit);
    NodeTable again;
    ParseNodeCache(written, again);
    FUZZ_CHECK(FormatNodeCache(again.Nodes()) == written);
    return 0;
}
