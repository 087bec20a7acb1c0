#pragma once

#include "core/ComboBoxControl.h"

class QComboBox;

namespace ui {

// A window's drop-down combo box (editable, unsorted) as the core logic fills
// and reads it.
class QtComboBoxControl : public core::ComboBoxControl {
  public:
    explicit QtComboBoxControl(QComboBox& combo) : combo_(combo) {}

    int Count() const override;
    std::u16string ItemText(int index) const override;
    std::u16string Text() const override;
    void AddItem(std::u16string_view text) override;
    void DeleteItem(int index) override;
    void Select(int index) override;
    void SetEnabled(bool enabled) override;

  private:
    QComboBox& combo_;
};

} // namespace ui
