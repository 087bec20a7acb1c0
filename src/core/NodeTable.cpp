/*
 * Holds the fixed-capacity node list and the list of distinct addresses under one mutex. The data
 * methods lock it and call *Locked helpers, so a stored survey and the copy, sort or ranking after
 * it happen under a single lock. Nodes carry their own latencies and distinct entries carry the
 * surveyed ones, which StoreSurveyLatencies writes by index. A second mutex serializes whole
 * surveys, and a third guards the survey state that WaitForSurveyState blocks on.
 */
#include "core/NodeTable.h"

#include "platform/TextCodec.h"

#include <utility>

namespace core {

int NodeTable::AddNode(std::u16string_view name, std::u16string_view address,
                       std::u16string_view reservedA, std::u16string_view reservedB,
                       std::int32_t latency) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returning 0 when full lets the parsers stop at the first refused record.
    if (nodeCount_ >= kNodeCapacity)
        return 0;
    NodeEntry& entry = nodes_[static_cast<std::size_t>(nodeCount_)];
    entry.name = platform::CutText(name, NodeEntry::kNameMax);
    entry.address = platform::CutText(address, NodeEntry::kAddressMax);
    entry.reservedA = platform::CutText(reservedA, NodeEntry::kReservedAMax);
    entry.reservedB = platform::CutText(reservedB, NodeEntry::kReservedBMax);
    entry.latency = latency;
    ++nodeCount_;
    // Registers the already cut address; a later node on the same address adds nothing, so the
    // distinct latency stays that of the first node.
    RegisterAddressLocked(entry.address, latency);
    return 1;
}

void NodeTable::RegisterAddress(std::u16string_view address, std::int32_t latency) {
    std::lock_guard<std::mutex> lock(mutex_);
    RegisterAddressLocked(platform::CutText(address, DistinctAddress::kAddressMax), latency);
}

void NodeTable::RegisterAddressLocked(std::u16string_view address, std::int32_t latency) {
    // An empty address gets no entry, and once kDistinctCapacity entries exist, new addresses are
    // not recorded.
    if (address.empty() || distinctCount_ >= kDistinctCapacity)
        return;
    for (int i = 0; i < distinctCount_; ++i)
        if (distinct_[static_cast<std::size_t>(i)].address == address)
            return;
    distinct_[static_cast<std::size_t>(distinctCount_)] = {std::u16string(address), latency};
    ++distinctCount_;
}

int NodeTable::FindNodeByName(std::u16string_view name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < nodeCount_; ++i)
        if (nodes_[static_cast<std::size_t>(i)].name == name)
            return i;
    // Gives -1 when no node has the name; with duplicate names, the first one wins.
    return -1;
}

int NodeTable::nodeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nodeCount_;
}

int NodeTable::distinctCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return distinctCount_;
}

NodeEntry NodeTable::node(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An out-of-range index gives a default-built entry, not an error.
    if (index < 0 || index >= nodeCount_)
        return {};
    return nodes_[static_cast<std::size_t>(index)];
}

DistinctAddress NodeTable::distinct(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= distinctCount_)
        return {};
    return distinct_[static_cast<std::size_t>(index)];
}

std::vector<NodeEntry> NodeTable::Nodes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy of the filled part, so callers read it without holding the lock.
    return {nodes_.begin(), nodes_.begin() + nodeCount_};
}

std::vector<DistinctAddress> NodeTable::DistinctAddresses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {distinct_.begin(), distinct_.begin() + distinctCount_};
}

void NodeTable::SortDistinctByLatency() {
    std::lock_guard<std::mutex> lock(mutex_);
    SortDistinctLocked();
}

void NodeTable::RankNodesByLatency() {
    std::lock_guard<std::mutex> lock(mutex_);
    RankNodesLocked();
}

void NodeTable::CopyDistinctLatencies() {
    std::lock_guard<std::mutex> lock(mutex_);
    CopyDistinctLatenciesLocked();
}

namespace {

// Whether `a` belongs strictly before `b`: an address the service marked
// unavailable never ranks before one that may work, whatever the numbers.
bool RanksBefore(const DistinctAddress& a, const DistinctAddress& b) {
    const bool aMarked = IsMarkedUnavailable(a.latency);
    const bool bMarked = IsMarkedUnavailable(b.latency);
    if (aMarked != bMarked)
        return bMarked;
    // Within the same class the lower latency goes first; equal latencies do not rank, which
    // leaves their order to the sort.
    return a.latency < b.latency;
}

} // namespace

// The order of ties is the one this exact exchange sort produces; the nodes
// offered as "fastest" depend on it, so it is not replaced by a library sort.
void NodeTable::SortDistinctLocked() {
    // Each i swaps with every later entry that ranks before it. For example, 30, 10, 20 becomes
    // 10, 30, 20 and then 10, 20, 30. The swaps can move equal entries past each other.
    for (int i = 0; i + 1 < distinctCount_; ++i)
        for (int j = i + 1; j < distinctCount_; ++j)
            if (RanksBefore(distinct_[static_cast<std::size_t>(j)],
                            distinct_[static_cast<std::size_t>(i)]))
                std::swap(distinct_[static_cast<std::size_t>(i)],
                          distinct_[static_cast<std::size_t>(j)]);
}

void NodeTable::RankNodesLocked() {
    // Nodes follow the sorted distinct order; nodes that share an address come out together, in
    // table order, each taking the address's latency.
    SortDistinctLocked();
    std::vector<NodeEntry> ranked;
    ranked.reserve(static_cast<std::size_t>(nodeCount_));
    std::vector<bool> placed(static_cast<std::size_t>(nodeCount_), false);
    for (int d = 0; d < distinctCount_; ++d) {
        const DistinctAddress& entry = distinct_[static_cast<std::size_t>(d)];
        for (int n = 0; n < nodeCount_; ++n) {
            if (nodes_[static_cast<std::size_t>(n)].address != entry.address)
                continue;
            ranked.push_back(nodes_[static_cast<std::size_t>(n)]);
            ranked.back().latency = entry.latency;
            placed[static_cast<std::size_t>(n)] = true;
        }
    }
    // Only nodes with an empty address have no distinct entry; they keep their
    // place in the table behind the ranked ones rather than being lost.
    for (int n = 0; n < nodeCount_; ++n)
        if (!placed[static_cast<std::size_t>(n)])
            ranked.push_back(nodes_[static_cast<std::size_t>(n)]);
    // Every node matches at most one distinct entry, so ranked holds exactly nodeCount_ nodes and
    // overwrites only the filled slots.
    std::move(ranked.begin(), ranked.end(), nodes_.begin());
}

void NodeTable::CopyDistinctLatenciesLocked() {
    for (int d = 0; d < distinctCount_; ++d) {
        const DistinctAddress& entry = distinct_[static_cast<std::size_t>(d)];
        for (int n = 0; n < nodeCount_; ++n)
            if (nodes_[static_cast<std::size_t>(n)].address == entry.address)
                nodes_[static_cast<std::size_t>(n)].latency = entry.latency;
    }
}

std::unique_lock<std::mutex> NodeTable::BeginSurvey() {
    // The caller keeps the lock for the whole survey; a second survey blocks here until it is
    // released.
    return std::unique_lock<std::mutex>(surveyMutex_);
}

void NodeTable::StoreSurveyLatencies(const std::vector<DistinctAddress>& measured,
                                     AfterStore then) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Results are matched by index and address, so if the list was re-sorted since the probe
    // started, no latency is written to the wrong address; entries marked unavailable keep their
    // mark.
    for (std::size_t i = 0; i < measured.size() && i < static_cast<std::size_t>(distinctCount_);
         ++i)
        if (distinct_[i].address == measured[i].address &&
            !IsMarkedUnavailable(distinct_[i].latency))
            distinct_[i].latency = measured[i].latency;
    switch (then) {
    case AfterStore::Nothing:
        break;
    case AfterStore::CopyLatencies:
        CopyDistinctLatenciesLocked();
        break;
    case AfterStore::SortDistinct:
        SortDistinctLocked();
        break;
    case AfterStore::RankNodes:
        RankNodesLocked();
        break;
    }
}

void NodeTable::SetSurveyState(std::int32_t state) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Storing under stateMutex_ before notifying keeps a waiter from testing the old state and
        // then missing the wake-up.
        surveyState.store(state);
    }
    stateChanged_.notify_all();
}

bool NodeTable::WaitForSurveyState(const std::function<bool(std::int32_t)>& until,
                                   std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    auto holds = [&] { return until(surveyState.load()); };
    // max() means no limit: wait blocks until the test holds, and the result is always true.
    // Otherwise wait_for gives false when the test still fails at the timeout.
    if (timeout == std::chrono::milliseconds::max()) {
        stateChanged_.wait(lock, holds);
        return true;
    }
    return stateChanged_.wait_for(lock, timeout, holds);
}

LastNode NodeTable::lastNode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastNode_;
}

void NodeTable::SetLastNode(std::u16string_view address, std::u16string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastNode_.address = platform::CutText(address, LastNode::kAddressMax);
    lastNode_.name = platform::CutText(name, LastNode::kNameMax);
}

NodeTable& TheNodeTable() {
    // Never destroyed: a worker may still wait on the table while the process
    // exits, and a condition variable must not be destroyed under a waiter.
    static NodeTable* table = new NodeTable;
    return *table;
}

} // namespace core
