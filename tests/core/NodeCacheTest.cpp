/*
 * Exercises the node cache. SaveNodeCache formats the table as ';'-ended records of five
 * '-'-separated fields in the ANSI encoding, scrambles the text and writes seti.dat. LoadNodeCache
 * and ParseNodeCache read such text back into a NodeTable. They cut fields to their limits and
 * drop records whose address is no plain address. The writer emits only whole records below
 * kNodeCacheTextLimit, and it never writes for an empty table. Both calls report failure by
 * returning 0.
 */
#include "core/NodeCache.h"
#include "core/DataFile.h"
#include "core/NodeTable.h"
#include "platform/TextCodec.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace core;

namespace {

// Adds each entry's five fields in order through AddNode, so the saved records follow the vector's
// order.
void Fill(NodeTable& table, const std::vector<NodeEntry>& nodes) {
    for (const NodeEntry& node : nodes)
        table.AddNode(node.name, node.address, node.reservedA, node.reservedB, node.latency);
}

// Parses plain, unscrambled text straight into a fresh table, so the damaged-text cases skip the
// file and the scrambling.
std::vector<NodeEntry> ReadBack(std::string_view plain) {
    NodeTable table;
    ParseNodeCache(plain, table);
    return table.Nodes();
}

} // namespace

TEST(NodeCache, WrittenTableReadsBackWithReservedBCutTo49) {
    testsupport::ProgramFolder folder;
    const std::u16string longReserved(99, u'r');
    const std::vector<NodeEntry> nodes = {
        {u"电信一区", u"198.18.0.1", u"", u"", 35},
        {u"电信二区", u"198.18.0.1", u"", u"", 35},
        {u"网通", u"vpn.example.test", u"甲", longReserved, -5},
        {u"维护", u"198.18.0.3", u"", u"", 1000},
    };
    NodeTable table;
    Fill(table, nodes);
    ASSERT_EQ(SaveNodeCache(table), 1);

    const std::string plain = platform::ToAnsi(
        u"电信一区-198.18.0.1---35;电信二区-198.18.0.1---35;网通-vpn.example.test-甲-" +
        longReserved + u"--5;维护-198.18.0.3---1000;");
    EXPECT_EQ(folder.Read("seti.dat"), Scramble(plain)) << "records in table order, scrambled";

    NodeTable loaded;
    ASSERT_EQ(LoadNodeCache(loaded), 1);
    std::vector<NodeEntry> expected = nodes;
    expected[2].reservedB = longReserved.substr(0, 49);
    EXPECT_EQ(loaded.Nodes(), expected);
    EXPECT_EQ(loaded.distinctCount(), 3) << "the shared address is one distinct entry";
}

// Each case gives plain cache text and the nodes the reader must produce from it. The text may be
// cut, may lack separators, or may carry a zero byte or addresses that are no plain address.
TEST(NodeCache, DamagedTextsAreReadWithoutOverrun) {
    struct Case {
        const char* what;
        std::string plain;
        std::vector<NodeEntry> nodes;
    };
    const std::vector<Case> cases = {
        {"text after the last ';' is ignored", "a-h-x-y-5;b-h2-", {{u"a", u"h", u"x", u"y", 5}}},
        {"a record without its four '-' is skipped", "a-h-5;b-h---7;", {{u"b", u"h", u"", u"", 7}}},
        {"'-' in the latency field belongs to it", "a-h---7-8;", {{u"a", u"h", u"", u"", 7}}},
        {"a zero byte ends the text",
         std::string("a-h---1;\0b-h---2;", 17),
         {{u"a", u"h", u"", u"", 1}}},
        {"an empty text gives no node", "", {}},
        {"a lone ';' gives no node", ";;", {}},
        {"records whose address is no plain address are left out, the others kept",
         "a-198.18.0.1---1;b-h\nremote 6.6.6.6---2;c-h h---3;d----4;e-h.example---5;",
         {{u"a", u"198.18.0.1", u"", u"", 1}, {u"e", u"h.example", u"", u"", 5}}},
        {"records whose address is no plain address once cut to its limit are left out",
         "a-" + std::string(48, '1') + ".x---1;c-h---3;",
         {{u"c", u"h", u"", u"", 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadBack(c.plain), c.nodes) << c.what;

    // Fields longer than the reader's 200-byte buffer are cut to their limits,
    // never splitting a double-byte character.
    const std::string longName = platform::ToAnsi(std::u16string(150, u'名')); // 300 bytes
    // The name is 150 two-byte characters, 300 bytes, and comes back as 99 characters (198 bytes).
    // The address "a…a.a…a" is cut to 49 'a's, which is still a plain name. The 300 '9's overflow
    // and saturate.
    std::vector<NodeEntry> read =
        ReadBack(longName + "-" + std::string(60, 'a') + "." + std::string(60, 'a') + "-" +
                 std::string(300, 'b') + "-" +
                 std::string(300, 'c') + "-" + std::string(300, '9') + ";");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, std::u16string(99, u'名'));
    EXPECT_EQ(read[0].address, std::u16string(49, u'a'));
    EXPECT_EQ(read[0].reservedA, std::u16string(49, u'b'));
    EXPECT_EQ(read[0].reservedB, std::u16string(49, u'c'));
    EXPECT_EQ(read[0].latency, INT32_MAX) << "an over-long number saturates";
}

// Two hundred nodes with 199-character names and 99-character reserved fields cannot all fit.
// FormatNodeCache stops before kNodeCacheTextLimit at a record boundary, so fewer than
// kNodeCapacity records are written. The ';' count gives how many, and the last latency checks
// their order.
TEST(NodeCache, WriterStaysBelowItsLimitWithWholeRecordsThatReadBack) {
    testsupport::ProgramFolder folder;
    NodeTable table;
    for (int i = 0; i < NodeTable::kNodeCapacity; ++i)
        table.AddNode(std::u16string(199, u'名') + platform::ToText(i),
                      u"198.18.1." + platform::ToText(i), u"", std::u16string(99, u'备'), i);
    const std::string plain = FormatNodeCache(table.Nodes());
    EXPECT_LT(plain.size(), kNodeCacheTextLimit);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.back(), ';');

    ASSERT_EQ(SaveNodeCache(table), 1);
    NodeTable loaded;
    ASSERT_EQ(LoadNodeCache(loaded), 1);
    const int written = static_cast<int>(std::count(plain.begin(), plain.end(), ';'));
    EXPECT_GT(written, 0);
    EXPECT_LT(written, NodeTable::kNodeCapacity);
    EXPECT_EQ(loaded.nodeCount(), written) << "every record written is read back";
    EXPECT_EQ(loaded.node(written - 1).latency, written - 1);
}

TEST(NodeCache, RecordsThatWouldReachTheLimitExactlyAreLeftOut) {
    // 128 records of 320 bytes make exactly 40,960 bytes, which the reader
    // (taking 40,959) could not read whole: the writer keeps 127 of them.
    testsupport::ProgramFolder folder;
    NodeTable table;
    for (int i = 0; i < 128; ++i)
        table.AddNode(std::u16string(199, u'n'), u"198.18.0.1", std::u16string(49, u'a'),
                      std::u16string(49, u'b'), 10000000 + i);
    const std::string plain = FormatNodeCache(table.Nodes());
    // Each record holds 199 name bytes, 10 address bytes, 49 and 49 reserved bytes, 8 latency
    // digits, four '-' and a ';', which is 320 bytes.
    ASSERT_EQ(plain.find(';') + 1, 320u) << "the records are as long as the case needs";
    EXPECT_EQ(plain.size(), 127u * 320u);

    ASSERT_EQ(SaveNodeCache(table), 1);
    NodeTable loaded;
    ASSERT_EQ(LoadNodeCache(loaded), 1);
    ASSERT_EQ(loaded.nodeCount(), 127);
    EXPECT_EQ(loaded.node(126).latency, 10000126) << "the last record written reads back";
}

// With an empty table SaveNodeCache returns 0. It leaves an existing cache untouched and creates
// no file when none exists.
TEST(NodeCache, EmptyTableNeverReplacesTheCache) {
    testsupport::ProgramFolder folder;
    ASSERT_TRUE(WriteDataFile(kNodeCacheFileName, "a-h---5;"));
    NodeTable empty;
    EXPECT_EQ(SaveNodeCache(empty), 0);
    EXPECT_EQ(Unscramble(folder.Read("seti.dat")), "a-h---5;");
    std::filesystem::remove(folder.File("seti.dat"));
    EXPECT_EQ(SaveNodeCache(empty), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.File("seti.dat"))) << "nor writes an empty one";
}

// Loading with no file returns 0 and adds nothing. When a directory holds the cache's name, saving
// returns 0, and the folder then holds only that directory.
TEST(NodeCache, MissingOrUnwritableFileIsReportedToTheCaller) {
    testsupport::ProgramFolder folder;
    NodeTable table;
    EXPECT_EQ(LoadNodeCache(table), 0);
    EXPECT_EQ(table.nodeCount(), 0);

    // A folder in the cache's place cannot be replaced: nothing is written.
    std::filesystem::create_directory(folder.File("seti.dat"));
    table.AddNode(u"a", u"h", u"", u"", 1);
    EXPECT_EQ(SaveNodeCache(table), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("seti.dat")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
        << "no temporary file is left behind";
}
