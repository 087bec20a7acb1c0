#include "ui/QtComboBoxControl.h"

#include "ui/QtText.h"

#include <QComboBox>
#include <QLineEdit>

namespace ui {
int QtComboBoxControl::Count() const {
    return combo_.count();
}

std::u16string QtComboBoxControl::ItemText(int index) const {
    if (index < 0 || index >= combo_.count())
        return {};
    return combo_.itemText(index).toStdU16String();
}

std::u16string QtComboBoxControl::Text() const {
    return combo_.currentText().toStdU16String();
}

void QtComboBoxControl::AddItem(std::u16string_view text) {
    combo_.addItem(ToQt(text));
}

void QtComboBoxControl::DeleteItem(int index) {
    if (index < 0 || index >= combo_.count())
        return;
    // Deleting an item leaves the edit field alone, as a drop-down combo box
    // does; Qt would move the selection to a neighbour and show its text.
    const QString shown = combo_.currentText();
    const QSignalBlocker quiet(combo_);
    combo_.removeItem(index);
    combo_.setCurrentIndex(-1);
    if (combo_.isEditable())
        combo_.setEditText(shown);
}

void QtComboBoxControl::Select(int index) {
    if (index < 0 || index >= combo_.count())
        return;
    combo_.setCurrentIndex(index);
}

void QtComboBoxControl::SetEnabled(bool enabled) {
    combo_.setEnabled(enabled);
}

} // namespace ui
