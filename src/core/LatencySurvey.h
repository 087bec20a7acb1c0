#pragma once

#include "core/NodeTable.h"

#include <memory>

namespace app {
class WindowLink;
}

// The three surveys that time the distinct node addresses. All addresses of a
// survey are probed together (see `ProbeLatencies`), so a survey takes about
// as long as its slowest address. Surveys of one table run one at a time: a
// survey started while another runs waits until that one has stored its results
// and reported its end (message, state), then runs. (The windows' handlers of
// those messages must therefore not wait for a survey themselves.)
namespace core {

// After a fresh download: probes the entries still unmeasured (latency 0),
// gives every node its address's latency, sends WM_SURVEY_DONE (0, 0) to the
// login window and sets `surveyState` to `SurveyDone`.
void FirstSurveyWorker(std::shared_ptr<app::WindowLink> loginWindow, NodeTable& table);

// After a start from the cache: probes every entry and sorts the distinct
// list; the nodes keep their cached latencies and order. Sets `surveyState` to
// `SurveyDone`; sends no message.
void CacheSurveyWorker(std::shared_ptr<app::WindowLink> loginWindow, NodeTable& table);

// On the user's request: probes every entry, ranks the nodes by latency and
// sends WM_REFRESH_DONE (0, 0) to the node list window.
void RefreshSurveyWorker(std::shared_ptr<app::WindowLink> nodeListWindow, NodeTable& table);

// Starts `RefreshSurveyWorker` on a worker thread.
void StartRefreshSurvey(std::shared_ptr<app::WindowLink> nodeListWindow,
                        NodeTable& table = TheNodeTable());

} // namespace core
