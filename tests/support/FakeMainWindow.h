/*
 * Stands in for the session's main window in tests. Each control call is stored in a public field
 * keyed by control id, and each list call is appended. Modal windows count their runs and return
 * the answers the test set beforehand, and tunnel latency readings can also trigger a callback.
 * Tests read and set the fields directly.
 */
#pragma once

#include "app/WindowLink.h"
#include "core/SessionWindow.h"
#include "support/ListCombo.h"
#include "support/RecordingWindowLink.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The main window as the session and the recent choices see it: every call is
// recorded; the modal windows answer what the test put in.
class FakeMainWindow : public core::SessionWindow {
  public:
    core::ComboBoxControl& GameCombo() override { return gameCombo; }
    core::ComboBoxControl& NodeCombo() override { return nodeCombo; }
    std::int32_t ServiceCode() const override { return serviceCode; }

    // Maps keep only the last value per control id; statuses keep every text in order.
    void EnableControl(int id, bool enable) override { enabled[id] = enable; }
    void ShowControl(int id, bool show) override { shown[id] = show; }
    void MinimiseControl(int id) override { minimised.insert(id); }
    void SetControlText(int id, std::u16string_view text) override { texts[id] = text; }
    void SetControlTip(int id, std::u16string_view tip) override { tips[id] = tip; }
    void SetStatusText(std::u16string_view text) override { statuses.emplace_back(text); }
    void HideWindow() override { hidden = true; }
    void RedrawAndPump() override { ++redraws; }
    void CreateNewsPanel() override { ++newsPanels; }
    // Counts the run and returns nodeListAnswer unchanged each time.
    core::NodeListOutcome RunNodeListWindow() override {
        ++nodeListRuns;
        return nodeListAnswer;
    }
    std::optional<std::u16string> RunGameListWindow() override {
        ++gameListRuns;
        return gameListAnswer;
    }
    void InstallTrayIcon(const core::TrayIconRequest& request) override {
        trayIcons.push_back(request);
    }
    app::WindowLink& WorkerLink() override { return link; }
    void ShowTunnelState(core::TunnelState state, std::u16string_view nodeName) override {
        tunnelStates.push_back({state, std::u16string(nodeName)});
    }
    void ShowRedialCountdown(int secondsLeft) override { redialCountdown.push_back(secondsLeft); }
    void ShowTunnelLatency(const core::TunnelLatencyReading& reading) override {
        // The reading is recorded first, so the callback already sees it in latencies.
        latencies.push_back(reading);
        if (onLatency)
            onLatency(reading);
    }

    // Whether the control is enabled and shown, as far as calls said so.
    bool Enabled(int id) const { return enabled.count(id) != 0 && enabled.at(id); }
    // False for a control never mentioned, and for one last set false.
    bool Shown(int id) const { return shown.count(id) != 0 && shown.at(id); }

    ListCombo gameCombo;
    ListCombo nodeCombo;
    // Returned by ServiceCode; tests set it.
    std::int32_t serviceCode = 0;
    std::map<int, bool> enabled;
    std::map<int, bool> shown;
    std::set<int> minimised;
    std::map<int, std::u16string> texts;
    std::map<int, std::u16string> tips;
    std::vector<std::u16string> statuses;
    bool hidden = false;
    int redraws = 0;
    int newsPanels = 0;
    int nodeListRuns = 0;
    int gameListRuns = 0;
    // Preset replies for RunNodeListWindow and RunGameListWindow.
    core::NodeListOutcome nodeListAnswer;
    std::optional<std::u16string> gameListAnswer;
    std::vector<core::TrayIconRequest> trayIcons;
    // The link returned by WorkerLink.
    RecordingWindowLink link;
    struct TunnelStateCall {
        core::TunnelState state;
        std::u16string nodeName;
        // Defaulted equality lets tests compare whole recorded calls.
        bool operator==(const TunnelStateCall&) const = default;
    };
    std::vector<TunnelStateCall> tunnelStates;
    std::vector<int> redialCountdown;
    std::vector<core::TunnelLatencyReading> latencies;
    // Runs on each reading shown, as the window's thread would meanwhile.
    std::function<void(const core::TunnelLatencyReading&)> onLatency;
};

} // namespace testsupport
