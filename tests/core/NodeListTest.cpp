/*
 * Checks how the service's node list reply becomes table entries. Records are ':'-separated, and
 * their fields are split on runs of '-' into name, address, kind, three ignored fields and a
 * preset latency. Kind 2 always gets 800, and other kinds take the preset read by C-runtime number
 * rules, 0 when it is absent. NodeListText first turns the raw reply bytes into that text.
 */
#include "core/NodeList.h"
#include "core/NodeTable.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace core;

namespace {

// A comparable, printable triple, so EXPECT_EQ can compare whole vectors and show which entry
// differs.
struct Node {
    std::u16string name;
    std::u16string address;
    int latency;
    bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Node& node) {
    return out << platform::ToUtf8(node.name) << "|" << platform::ToUtf8(node.address) << "|"
               << node.latency;
}

// Parses `text` and flattens each entry to a Node, checking on the way that the list never fills
// the reserved fields.
std::vector<Node> Parsed(std::u16string_view text) {
    NodeTable table;
    ParseNodeList(text, table);
    std::vector<Node> out;
    for (const NodeEntry& entry : table.Nodes()) {
        EXPECT_TRUE(entry.reservedA.empty() && entry.reservedB.empty());
        out.push_back({entry.name, entry.address, entry.latency});
    }
    return out;
}

} // namespace

TEST(NodeList, GrammarCases) {
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<Node> nodes;
    };
    const std::vector<Case> cases = {
        {"two records, the second of kind 2 with three fields",
         u"电信一区-198.18.0.1-1-a-b-c-0:香港-198.18.0.2-2",
         {{u"电信一区", u"198.18.0.1", 0}, {u"香港", u"198.18.0.2", 800}}},
        {"runs of '-' are one separator, leading '-' are skipped",
         u"--A--198.18.0.1---1-0-0-0-35",
         {{u"A", u"198.18.0.1", 35}}},
        {"kind 2 ignores its preset", u"B-h-2-0-0-0-35", {{u"B", u"h", 800}}},
        {"fields after the seventh are ignored", u"C-h-1-0-0-0-9-99-x", {{u"C", u"h", 9}}},
        {"presets read like the C runtime",
         u"D-h-1-0-0-0- 42ms:E-h2-1-0-0-0-x",
         {{u"D", u"h", 42}, {u"E", u"h2", 0}}},
        {"kinds read like the C runtime",
         u"F-h-2x-0-0-0-7:G-h-+2",
         {{u"F", u"h", 800}, {u"G", u"h", 800}}},
        {"a missing preset leaves the node unmeasured", u"H-h-1-0", {{u"H", u"h", 0}}},
        {"fewer than three fields give no node", u"I-h:J:K-h-1-0-0-0-5", {{u"K", u"h", 5}}},
        {"empty and trailing records give no node", u"::L-h-1-0-0-0-5:", {{u"L", u"h", 5}}},
        {"an empty reply gives no node", u"", {}},
        {"presets may be the unavailable marker", u"M-h-1-0-0-0-1000", {{u"M", u"h", 1000}}},
        {"records whose address is no plain address are left out, the others kept",
         u"N-198.18.0.1-1:O-vpn.example.com\nremote 6.6.6.6-1:P-a b-1:Q-1.2.3.400-1:"
         u"R-h_1-1:S-vpn.example.com-1:T-198.18.0.2\r-1",
         {{u"N", u"198.18.0.1", 0}, {u"S", u"vpn.example.com", 0}}},
        // Addresses are kept to 49 characters: this one is a host name whole,
        // but cut to "1…1." (digits and dots only) it is none.
        {"records whose address is no plain address once cut to its limit are left out",
         u"U-" + std::u16string(48, u'1') + u".x-1:W-h-1",
         {{u"W", u"h", 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parsed(c.text), c.nodes) << c.what;
}

// A 300-character name and a 70-character address are cut to kNameMax and kAddressMax. Of 250
// records only kNodeCapacity are kept, and the return value equals that count. Entry 199 being
// "n199" shows the first records are kept in order.
TEST(NodeList, OverLongFieldsAreCutAndExtraRecordsLeftOut) {
    std::u16string longName(300, u'名');
    const std::u16string longAddress = std::u16string(40, u'a') + u"." + std::u16string(29, u'b');
    std::vector<Node> nodes = Parsed(longName + u"-" + longAddress + u"-1-0-0-0-5");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].name, longName.substr(0, NodeEntry::kNameMax));
    EXPECT_EQ(nodes[0].address, longAddress.substr(0, NodeEntry::kAddressMax));

    std::u16string many;
    for (int i = 0; i < 250; ++i)
        many += u"n" + platform::ToText(i) + u"-198.18." + platform::ToText(i / 100) + u"." +
                platform::ToText(i % 100) + u"-1-0-0-0-" + platform::ToText(i) + u":";
    NodeTable table;
    EXPECT_EQ(ParseNodeList(many, table), NodeTable::kNodeCapacity);
    EXPECT_EQ(table.nodeCount(), NodeTable::kNodeCapacity);
    EXPECT_EQ(table.node(199).name, u"n199");
}

// The helper pads the buffer with zeros up to `capacity`, so a body whose size plus one equals
// capacity counts as a filled, cut reply. NodeListText drops a leading UTF-8 mark, stops at the
// first zero byte, and drops a cut reply's last record. "no-separator-at-all" fills its 20 bytes
// and has no ':', so nothing remains.
TEST(NodeList, ReplyBytesBecomeTextWithoutMarkAndWithoutACutRecord) {
    const std::string list =
        platform::ToAnsi(u"电信-198.18.0.1-1-0-0-0-5:网通-198.18.0.2-1-0-0-0-7");
    auto text = [](const std::string& body, std::size_t capacity) {
        std::string buffer = body;
        buffer.resize(std::max(capacity, body.size() + 1), '\0');
        return NodeListText(buffer.data(), body.size(), capacity);
    };
    const std::u16string plain = text(list, 40960);
    EXPECT_EQ(plain, u"电信-198.18.0.1-1-0-0-0-5:网通-198.18.0.2-1-0-0-0-7");
    EXPECT_EQ(text("\xEF\xBB\xBF" + list, 40960), plain);
    EXPECT_EQ(text(list + std::string("\0:junk-1.2.3.4-1-0-0-0-1", 24), 40960), plain);
    // A reply that filled the whole buffer was cut: its last record may be a
    // shorter address ("198.18.0.2" cut to "198.18.0") and is dropped.
    const std::string cut = list.substr(0, list.size() - 11);
    EXPECT_EQ(text(cut, cut.size() + 1), u"电信-198.18.0.1-1-0-0-0-5");
    EXPECT_EQ(text("no-separator-at-all", 20), u"");
}
