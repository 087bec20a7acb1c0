#pragma once

#include "app/WindowLink.h"
#include "core/SessionWindow.h"
#include "support/RecordingWindowLink.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// A drop-down combo box as the main window has them: an unsorted list and an
// edit field that shows the selected item or typed text.
class FakeCombo : public core::ComboBoxControl {
  public:
    int Count() const override { return static_cast<int>(items.size()); }
    std::u16string ItemText(int index) const override {
        return Has(index) ? items[static_cast<std::size_t>(index)] : std::u16string();
    }
    std::u16string Text() const override { return editText; }
    void AddItem(std::u16string_view text) override { items.emplace_back(text); }
    void DeleteItem(int index) override {
        if (Has(index))
            items.erase(items.begin() + index);
    }
    void Select(int index) override {
        if (!Has(index))
            return;
        selected = index;
        editText = items[static_cast<std::size_t>(index)];
    }
    void SetEnabled(bool enable) override { enabled = enable; }

    bool Has(int index) const { return index >= 0 && index < Count(); }

    std::vector<std::u16string> items;
    std::u16string editText;
    int selected = -1;
    bool enabled = true;
};

// The main window as the session and the recent choices see it: every call is
// recorded; the modal windows answer what the test put in.
class FakeMainWindow : public core::SessionWindow {
  public:
    core::ComboBoxControl& GameCombo() override { return gameCombo; }
    core::ComboBoxControl& NodeCombo() override { return nodeCombo; }
    std::int32_t ServiceCode() const override { return serviceCode; }

    void EnableControl(int id, bool enable) override { enabled[id] = enable; }
    void ShowControl(int id, bool show) override { shown[id] = show; }
    void MinimiseControl(int id) override { minimised.insert(id); }
    void SetControlText(int id, std::u16string_view text) override { texts[id] = text; }
    void SetStatusText(std::u16string_view text) override { statuses.emplace_back(text); }
    void HideWindow() override { hidden = true; }
    void RedrawAndPump() override { ++redraws; }
    void CreateNewsPanel() override { ++newsPanels; }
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

    // Whether the control is enabled and shown, as far as calls said so.
    bool Enabled(int id) const { return enabled.count(id) != 0 && enabled.at(id); }
    bool Shown(int id) const { return shown.count(id) != 0 && shown.at(id); }

    FakeCombo gameCombo;
    FakeCombo nodeCombo;
    std::int32_t serviceCode = 0;
    std::map<int, bool> enabled;
    std::map<int, bool> shown;
    std::set<int> minimised;
    std::map<int, std::u16string> texts;
    std::vector<std::u16string> statuses;
    bool hidden = false;
    int redraws = 0;
    int newsPanels = 0;
    int nodeListRuns = 0;
    int gameListRuns = 0;
    core::NodeListOutcome nodeListAnswer;
    std::optional<std::u16string> gameListAnswer;
    std::vector<core::TrayIconRequest> trayIcons;
    RecordingWindowLink link;
};

} // namespace testsupport
