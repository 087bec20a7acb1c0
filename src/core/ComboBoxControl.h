#pragma once

#include <string>
#include <string_view>

namespace core {

// A drop-down combo box of a window, as the core logic fills and reads it. The
// window implements it over its own widget.
class ComboBoxControl {
  public:
    virtual ~ComboBoxControl() = default;

    virtual int Count() const = 0;
    // The text of item `index`; empty when there is no such item.
    virtual std::u16string ItemText(int index) const = 0;
    // The text of the edit field: the selected item's, or what the user typed.
    virtual std::u16string Text() const = 0;
    // Appends an item to the list (the list is not sorted).
    virtual void AddItem(std::u16string_view text) = 0;
    // Removes item `index`; nothing when there is no such item.
    virtual void DeleteItem(int index) = 0;
    // Selects item `index` and shows its text in the edit field; nothing when
    // there is no such item.
    virtual void Select(int index) = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

} // namespace core
