#pragma once

// Header only and free of the test framework: the crash writer and the fuzz
// targets use it too.
#include "core/ComboBoxControl.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// A drop-down combo box as the main window has them: an unsorted list and an
// edit field that shows the selected item or typed text.
class ListCombo : public core::ComboBoxControl {
  public:
    ListCombo() = default;
    ListCombo(std::vector<std::u16string> initialItems, int selection)
        : items(std::move(initialItems)) {
        Select(selection);
    }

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

} // namespace testsupport
