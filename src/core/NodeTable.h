#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The service's VPN nodes, their distinct addresses with the measured latencies,
// and the little shared state through which the node workers and the windows
// coordinate. One table lives for the whole run: `TheNodeTable()`.
//
// Thread safety: every member function may be called from any thread. Each call
// sees and leaves the table in a consistent state; a survey stores all of its
// results, and the copy, sort or ranking that follows them, in one step
// (`StoreSurveyLatencies`), so a window reading the table while a survey runs
// sees either none or all of that survey's effect. Surveys themselves run one
// at a time (`BeginSurvey`).
namespace core {

// Latency values are round-trip times in milliseconds or one of these markers.
inline constexpr std::int32_t LatencyUnmeasured = 0; // also: the address cannot be resolved
inline constexpr std::int32_t LatencyShortReply = 500;
inline constexpr std::int32_t LatencySocketError = 501;
inline constexpr std::int32_t LatencyNoReply = 800;      // shown "防PING"
inline constexpr std::int32_t LatencyUnavailable = 1000; // shown "无法连接"

// The service marks a node it knows to be down with `LatencyUnavailable` in its
// node list. No probe yields that value (a measurement tops out at
// `LatencyNoReply`), so the value itself carries the mark, through the node
// cache too. A node answering a ping may still refuse tunnels: the mark holds
// until the service's next node list, whatever a survey measures.
inline constexpr bool IsMarkedUnavailable(std::int32_t latency) {
    return latency == LatencyUnavailable;
}

// Values of `NodeTable::surveyState`.
enum SurveyState : std::int32_t {
    SurveyIdle = 0,
    SurveyUpdateRequested = 100, // the service's node list changed since the cache was written
    SurveyRunning = 1,           // the node list download and the first survey run
    SurveyDone = 2,
};

// Values of `NodeTable::choiceMode`: where the next connection takes its node from.
enum NodeChoiceMode : std::int32_t {
    NoNodeChoice = -1,   // connecting does nothing
    TableNodeChoice = 0, // the node at `selectedNode`
    LastNodeChoice = 1,  // `lastNode()`
};

struct NodeEntry {
    static constexpr std::size_t kNameMax = 199;
    static constexpr std::size_t kAddressMax = 49;
    static constexpr std::size_t kReservedAMax = 49;
    static constexpr std::size_t kReservedBMax = 99;

    std::u16string name;      // shown to the user; identifies the node in "user.dat"
    std::u16string address;   // host name or dotted IPv4 address: probe target and number dialled
    std::u16string reservedA; // carried through the node cache only
    std::u16string reservedB; // carried through the node cache only
    std::int32_t latency = 0;

    bool operator==(const NodeEntry&) const = default;
};

struct DistinctAddress {
    static constexpr std::size_t kAddressMax = 49;

    std::u16string address;
    std::int32_t latency = 0;

    bool operator==(const DistinctAddress&) const = default;
};

// The node of the last successful connection.
struct LastNode {
    static constexpr std::size_t kAddressMax = 49;
    static constexpr std::size_t kNameMax = 99;

    std::u16string address;
    std::u16string name;

    bool operator==(const LastNode&) const = default;
};

class NodeTable {
  public:
    static constexpr int kNodeCapacity = 200;
    static constexpr int kDistinctCapacity = 200;

    NodeTable() = default;
    NodeTable(const NodeTable&) = delete;
    NodeTable& operator=(const NodeTable&) = delete;

    // --- Filling (the node list download or the node cache, once per run) ---

    // Stores a node at index nodeCount, its texts cut to their limits, and
    // registers its address. Returns 1; 0 when the table already holds
    // `kNodeCapacity` nodes, in which case nothing changes.
    int AddNode(std::u16string_view name, std::u16string_view address,
                std::u16string_view reservedA, std::u16string_view reservedB, std::int32_t latency);
    // Appends {address, latency} to the distinct list unless the address is
    // empty, already there, or the list is full.
    void RegisterAddress(std::u16string_view address, std::int32_t latency);

    // --- Reading ---

    // Index of the first node whose name equals `name` exactly; -1 when none.
    int FindNodeByName(std::u16string_view name) const;
    int nodeCount() const;
    int distinctCount() const;
    // A copy of node `index`; an empty entry when the index is out of range.
    NodeEntry node(int index) const;
    // A copy of distinct entry `index`; an empty entry when out of range.
    DistinctAddress distinct(int index) const;
    // Copies of all nodes / distinct entries, taken at one moment.
    std::vector<NodeEntry> Nodes() const;
    std::vector<DistinctAddress> DistinctAddresses() const;

    // --- Ordering ---

    // Exchange sort of the distinct list, ascending by latency (signed), the
    // addresses marked unavailable last.
    void SortDistinctByLatency();
    // Sorts the distinct list, then regroups the nodes by address in that order,
    // each node taking its address's latency. Nodes without a distinct entry
    // (empty addresses) follow, in their earlier order, with their own latency.
    void RankNodesByLatency();
    // Gives every node the latency of its address's distinct entry.
    void CopyDistinctLatencies();

    // --- Surveys ---

    // Held by a survey from its first probe to its last write. A second survey
    // asking for it waits until the first has ended, then runs.
    std::unique_lock<std::mutex> BeginSurvey();

    enum class AfterStore { Nothing, CopyLatencies, SortDistinct, RankNodes };
    // Stores measured latencies into the distinct entries at the same indexes
    // (an entry whose address differs from the measured one, or that is marked
    // unavailable, is left alone), then runs `then`, all in one step.
    void StoreSurveyLatencies(const std::vector<DistinctAddress>& measured, AfterStore then);

    // --- Shared state ---

    // A `SurveyState` value. Write it through `SetSurveyState`, which wakes the
    // threads waiting in `WaitForSurveyState`.
    std::atomic<std::int32_t> surveyState{SurveyIdle};
    void SetSurveyState(std::int32_t state);
    // Blocks until `until(surveyState)` holds; returns true then, or false when
    // `timeout` passed first.
    bool WaitForSurveyState(const std::function<bool(std::int32_t)>& until,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

    // Index of the node the next connection dials in `TableNodeChoice` mode.
    std::atomic<std::int32_t> selectedNode{0};
    // A `NodeChoiceMode` value; 0 at program start, as every number of the table.
    std::atomic<std::int32_t> choiceMode{0};

    LastNode lastNode() const;
    // Texts are cut to the limits of `LastNode`.
    void SetLastNode(std::u16string_view address, std::u16string_view name);

  private:
    void RegisterAddressLocked(std::u16string_view address, std::int32_t latency);
    void SortDistinctLocked();
    void RankNodesLocked();
    void CopyDistinctLatenciesLocked();

    mutable std::mutex mutex_; // guards everything below
    std::array<NodeEntry, kNodeCapacity> nodes_{};
    int nodeCount_ = 0;
    std::array<DistinctAddress, kDistinctCapacity> distinct_{};
    int distinctCount_ = 0;
    LastNode lastNode_;

    std::mutex surveyMutex_;
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
};

// The one table of the running program.
NodeTable& TheNodeTable();

} // namespace core
