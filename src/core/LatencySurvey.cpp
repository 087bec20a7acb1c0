#include "core/LatencySurvey.h"

#include "app/WindowLink.h"
#include "core/LatencyProbe.h"
#include "core/Workers.h"

#include <string>
#include <vector>

namespace core {
namespace {

enum class Which { Unmeasured, All };

// Probes the chosen distinct entries and returns the whole distinct list with
// their new latencies; the other entries keep theirs.
std::vector<DistinctAddress> MeasureDistinct(const NodeTable& table, Which which) {
    std::vector<DistinctAddress> entries = table.DistinctAddresses();
    std::vector<std::size_t> probed;
    std::vector<std::string> hosts;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (which == Which::Unmeasured && entries[i].latency != LatencyUnmeasured)
            continue;
        if (IsMarkedUnavailable(entries[i].latency))
            continue; // its mark holds whatever it answers; no echo is spent on it
        probed.push_back(i);
        hosts.push_back(ProbeHostText(entries[i].address));
    }
    std::vector<std::int32_t> latencies = ProbeLatencies(hosts);
    for (std::size_t k = 0; k < probed.size(); ++k)
        entries[probed[k]].latency = latencies[k];
    return entries;
}

// Measures and stores; the returned lock keeps other surveys waiting until
// this one has also reported its end.
std::unique_lock<std::mutex> Survey(NodeTable& table, Which which, NodeTable::AfterStore then) {
    std::unique_lock<std::mutex> onlySurvey = table.BeginSurvey();
    table.StoreSurveyLatencies(MeasureDistinct(table, which), then);
    return onlySurvey;
}

} // namespace

void FirstSurveyWorker(std::shared_ptr<app::WindowLink> loginWindow, NodeTable& table) {
    auto onlySurvey = Survey(table, Which::Unmeasured, NodeTable::AfterStore::CopyLatencies);
    if (loginWindow)
        loginWindow->SendMessage(app::WM_SURVEY_DONE, 0, 0);
    table.SetSurveyState(SurveyDone);
}

void CacheSurveyWorker(std::shared_ptr<app::WindowLink> loginWindow, NodeTable& table) {
    auto onlySurvey = Survey(table, Which::All, NodeTable::AfterStore::SortDistinct);
    // The user sees the check end on a cached start too, as on the first.
    if (loginWindow)
        loginWindow->SendMessage(app::WM_SURVEY_DONE, 0, 0);
    table.SetSurveyState(SurveyDone);
}

void RefreshSurveyWorker(std::shared_ptr<app::WindowLink> nodeListWindow, NodeTable& table) {
    auto onlySurvey = Survey(table, Which::All, NodeTable::AfterStore::RankNodes);
    if (nodeListWindow)
        nodeListWindow->SendMessage(app::WM_REFRESH_DONE, 0, 0);
}

void StartRefreshSurvey(std::shared_ptr<app::WindowLink> nodeListWindow, NodeTable& table) {
    StartWorker([nodeListWindow = std::move(nodeListWindow), &table] {
        RefreshSurveyWorker(nodeListWindow, table);
    });
}

} // namespace core
