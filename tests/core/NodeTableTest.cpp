/*
 * Checks the node table with no network. Each added node with a non-empty address registers that
 * address once in a distinct-address list, keeping the latency of the first node that brought it.
 * Later steps move latencies between that list and the nodes, sort the list, and rank the nodes by
 * it. The tests also cover exact name lookup, capacities and text limits, storing survey results
 * by position, waiting on the survey state, and the single shared table.
 */
#include "core/NodeTable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace core;

namespace {

// Reads the distinct list in its current order, so one EXPECT_EQ can check a whole sort result.
std::vector<int> DistinctLatencies(const NodeTable& table) {
    std::vector<int> out;
    for (const DistinctAddress& entry : table.DistinctAddresses())
        out.push_back(entry.latency);
    return out;
}

// Reads node names in current table order, which is what the ranking tests compare.
std::vector<std::u16string> NodeNames(const NodeTable& table) {
    std::vector<std::u16string> out;
    for (const NodeEntry& entry : table.Nodes())
        out.push_back(entry.name);
    return out;
}

} // namespace

// A fresh table must answer every query without failing, even out-of-range ones.
TEST(NodeTable, StartsEmptyWithEveryNumberZero) {
    NodeTable table;
    EXPECT_EQ(table.nodeCount(), 0);
    EXPECT_EQ(table.distinctCount(), 0);
    EXPECT_EQ(table.surveyState.load(), SurveyIdle);
    EXPECT_EQ(table.selectedNode.load(), 0);
    EXPECT_EQ(table.choiceMode.load(), 0);
    EXPECT_EQ(table.lastNode(), LastNode{});
    // Even an empty name finds nothing (-1) in an empty table.
    EXPECT_EQ(table.FindNodeByName(u""), -1);
    // Index 0 of an empty table reads as a default entry.
    EXPECT_EQ(table.node(0), NodeEntry{});
}

TEST(NodeTable, SharedAddressGivesOneDistinctEntryWithTheFirstNodesLatency) {
    NodeTable table;
    // AddNode reports success as 1 and failure as 0 (see the full-table case below).
    ASSERT_EQ(table.AddNode(u"电信一区", u"198.18.0.1", u"", u"", 35), 1);
    ASSERT_EQ(table.AddNode(u"其它", u"198.18.0.2", u"ra", u"rb", 0), 1);
    ASSERT_EQ(table.AddNode(u"电信二区", u"198.18.0.1", u"", u"", 99), 1);
    ASSERT_EQ(table.distinctCount(), 2);
    // Distinct entries appear in the order their addresses were first seen.
    EXPECT_EQ(table.distinct(0), (DistinctAddress{u"198.18.0.1", 35}));
    EXPECT_EQ(table.distinct(1), (DistinctAddress{u"198.18.0.2", 0}));
    EXPECT_EQ(table.node(1), (NodeEntry{u"其它", u"198.18.0.2", u"ra", u"rb", 0}));

    // Each node takes its address's distinct latency, so node 2 goes from 99 to 35.
    table.CopyDistinctLatencies();
    EXPECT_EQ(table.node(0).latency, 35);
    EXPECT_EQ(table.node(2).latency, 35);

    // Ranked: 198.18.0.2 (0) first, then both nodes of 198.18.0.1 side by side
    // in their earlier relative order.
    table.RankNodesByLatency();
    EXPECT_EQ(NodeNames(table), (std::vector<std::u16string>{u"其它", u"电信一区", u"电信二区"}));
    EXPECT_EQ(table.node(2).latency, 35);
}

// The empty-address node stays in the node list, yet it adds nothing to the distinct count.
TEST(NodeTable, EmptyAddressIsStoredButNeverRegisteredAndSurvivesRanking) {
    NodeTable table;
    table.AddNode(u"无地址", u"", u"", u"", 777);
    table.AddNode(u"慢", u"198.18.0.9", u"", u"", 300);
    table.AddNode(u"快", u"198.18.0.8", u"", u"", 20);
    EXPECT_EQ(table.distinctCount(), 2);
    // Registering an empty address directly is ignored too.
    table.RegisterAddress(u"", 5);
    EXPECT_EQ(table.distinctCount(), 2);

    table.RankNodesByLatency();
    EXPECT_EQ(NodeNames(table), (std::vector<std::u16string>{u"快", u"慢", u"无地址"}));
    EXPECT_EQ(table.node(2).latency, 777);
    // Ranking keeps the empty-address node and its own latency of 777.
    EXPECT_EQ(table.nodeCount(), 3);
}

// Each input gets its own address, so the distinct list mirrors the latencies one to one. In case
// {5,5,1}, for example, the result is a2, a1, a0: the two 5s come out reversed.
TEST(NodeTable, ExchangeSortOrdersMarkersAsNumbersAndKeepsItsTieOrder) {
    struct Case {
        std::vector<int> latencies;
        std::vector<int> sorted;
        std::vector<std::u16string> addressOrder; // by index of the input
    };
    const std::vector<Case> cases = {
        {{800, 35, 0, 35}, {0, 35, 35, 800}, {u"a2", u"a1", u"a3", u"a0"}},
        {{1000, 501, 500, 800, 0, -5}, {-5, 0, 500, 501, 800, 1000}, {}},
        // The service's unavailable mark ranks after any number, even a larger one.
        {{1000, 1200, 5, 1000}, {5, 1200, 1000, 1000}, {u"a2", u"a1", u"a0", u"a3"}},
        // The exchange sort is not stable: equal 5s leave their input order.
        {{5, 5, 1}, {1, 5, 5}, {u"a2", u"a1", u"a0"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        NodeTable table;
        // Addresses are "a" plus one digit, a0 to a5 here, so no two inputs share an address.
        for (std::size_t i = 0; i < c.latencies.size(); ++i)
            table.AddNode(u"n", u"a" + std::u16string(1, char16_t(u'0' + i)), u"", u"",
                          c.latencies[i]);
        table.SortDistinctByLatency();
        EXPECT_EQ(DistinctLatencies(table), c.sorted);
        // An empty addressOrder means only the latency order is checked for that case.
        if (!c.addressOrder.empty()) {
            std::vector<std::u16string> order;
            for (const DistinctAddress& entry : table.DistinctAddresses())
                order.push_back(entry.address);
            EXPECT_EQ(order, c.addressOrder);
        }
    }
}

// Matching is exact: case and a trailing space both matter. Among duplicates, the lowest index
// wins.
TEST(NodeTable, FindNodeByNameIsExactAndReturnsTheFirstMatch) {
    NodeTable table;
    table.AddNode(u"Node", u"198.18.0.1", u"", u"", 0);
    table.AddNode(u"node", u"198.18.0.2", u"", u"", 0);
    table.AddNode(u"Node", u"198.18.0.3", u"", u"", 0);
    EXPECT_EQ(table.FindNodeByName(u"Node"), 0);
    EXPECT_EQ(table.FindNodeByName(u"node"), 1);
    EXPECT_EQ(table.FindNodeByName(u"Node "), -1);
    EXPECT_EQ(table.FindNodeByName(u"missing"), -1);
}

TEST(NodeTable, CapacitiesAndTextLimitsAreNeverExceeded) {
    NodeTable table;
    const std::u16string longName(250, u'名');
    const std::u16string longAddress(80, u'a');
    // Every over-long text is cut to its own limit, and the add still succeeds.
    ASSERT_EQ(table.AddNode(longName, longAddress, longAddress, longName, 1), 1);
    NodeEntry first = table.node(0);
    EXPECT_EQ(first.name.size(), NodeEntry::kNameMax);
    EXPECT_EQ(first.address.size(), NodeEntry::kAddressMax);
    EXPECT_EQ(first.reservedA.size(), NodeEntry::kReservedAMax);
    EXPECT_EQ(first.reservedB.size(), NodeEntry::kReservedBMax);
    // The distinct list stores the already-cut address.
    EXPECT_EQ(table.distinct(0).address, first.address);

    // Addresses are "198.18.1." followed by i's units, tens and hundreds digits, so each i below
    // 1000 gives a new address. The distinct list therefore grows with every add until its
    // capacity.
    for (int i = 1; i < NodeTable::kNodeCapacity; ++i)
        ASSERT_EQ(table.AddNode(u"n",
                                u"198.18.1." + std::u16string(1, char16_t(u'0' + i % 10)) +
                                    std::u16string(1, char16_t(u'0' + i / 10 % 10)) +
                                    std::u16string(1, char16_t(u'0' + i / 100)),
                                u"", u"", i),
                  1);
    EXPECT_EQ(table.nodeCount(), NodeTable::kNodeCapacity);
    EXPECT_EQ(table.distinctCount(), NodeTable::kDistinctCapacity);
    // A full node table rejects the add with 0, and the name cannot be found afterwards.
    EXPECT_EQ(table.AddNode(u"one too many", u"198.18.9.9", u"", u"", 1), 0);
    // A full distinct list ignores a new address.
    table.RegisterAddress(u"198.18.9.9", 1);
    EXPECT_EQ(table.nodeCount(), NodeTable::kNodeCapacity);
    EXPECT_EQ(table.distinctCount(), NodeTable::kDistinctCapacity);
    EXPECT_EQ(table.FindNodeByName(u"one too many"), -1);
}

TEST(NodeTable, LastNodeTextsAreCutToTheirLimits) {
    NodeTable table;
    // The address is given first and the name second; each is cut to its own limit.
    table.SetLastNode(std::u16string(60, u'1'), std::u16string(120, u'线'));
    EXPECT_EQ(table.lastNode().address.size(), LastNode::kAddressMax);
    EXPECT_EQ(table.lastNode().name.size(), LastNode::kNameMax);
}

TEST(NodeTable, StoredSurveyResultsSkipEntriesWhoseAddressMoved) {
    NodeTable table;
    table.AddNode(u"a", u"198.18.0.1", u"", u"", 0);
    table.AddNode(u"b", u"198.18.0.2", u"", u"", 0);
    table.StoreSurveyLatencies({{u"198.18.0.1", 40}, {u"198.18.0.7", 10}, {u"extra", 1}},
                               NodeTable::AfterStore::CopyLatencies);
    EXPECT_EQ(DistinctLatencies(table), (std::vector<int>{40, 0}));
    EXPECT_EQ(table.node(0).latency, 40);
    EXPECT_EQ(table.node(1).latency, 0);
}

TEST(NodeTable, UnavailableMarkHoldsOverMeasurementsAndRanksLast) {
    NodeTable table;
    table.AddNode(u"down", u"198.18.0.7", u"", u"", LatencyUnavailable);
    table.AddNode(u"slow", u"198.18.0.2", u"", u"", 0);
    table.AddNode(u"silent", u"198.18.0.3", u"", u"", 0);
    for (auto then : {NodeTable::AfterStore::CopyLatencies, NodeTable::AfterStore::RankNodes}) {
        // Starting from the table's own list keeps positions and addresses aligned, so every entry
        // is accepted except where the mark holds.
        std::vector<DistinctAddress> measured = table.DistinctAddresses();
        for (DistinctAddress& entry : measured)
            entry.latency = entry.address == u"198.18.0.3" ? LatencyNoReply : 5;
        table.StoreSurveyLatencies(measured, then);
        EXPECT_EQ(table.node(table.FindNodeByName(u"down")).latency, LatencyUnavailable);
    }
    // After the RankNodes pass: 5 first, then the node that never replied, then the marked node
    // last.
    EXPECT_EQ(NodeNames(table), (std::vector<std::u16string>{u"slow", u"silent", u"down"}));
    EXPECT_EQ(DistinctLatencies(table), (std::vector<int>{5, LatencyNoReply, LatencyUnavailable}));
}

TEST(NodeTable, WaitForSurveyStateWakesOnChangeAndTimesOut) {
    NodeTable table;
    // A state that never arrives makes the wait return false once the 20 ms timeout passes.
    EXPECT_FALSE(table.WaitForSurveyState([](int s) { return s == SurveyDone; },
                                          std::chrono::milliseconds(20)));
    // The writer may finish before the wait starts, so a wait that sees the state already set must
    // also return true.
    std::thread writer([&] { table.SetSurveyState(SurveyDone); });
    EXPECT_TRUE(
        table.WaitForSurveyState([](int s) { return s == SurveyDone; }, std::chrono::seconds(10)));
    writer.join();
}

TEST(NodeTable, TheNodeTableIsOneObject) {
    // Every call yields the same object.
    EXPECT_EQ(&TheNodeTable(), &TheNodeTable());
}
