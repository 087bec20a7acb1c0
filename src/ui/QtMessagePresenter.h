#pragma once

#include "app/MessageBox.h"

#include <memory>

class QMessageBox;

namespace ui {

// Draws the program's message boxes with QMessageBox, owned by the active
// window. Calls from worker threads are carried to the user-interface thread
// and wait there until the box is closed; once the program's calls to that
// thread have ended (UiThreadCalls), boxes are no longer shown.
class QtMessagePresenter : public app::MessagePresenter {
  public:
    void Present(std::u16string_view text, std::u16string_view caption,
                 app::MessageIcon icon) override;

    // The box Present shows: the text, the caption, the icon and one OK button.
    static std::unique_ptr<QMessageBox> MakeBox(std::u16string_view text,
                                                std::u16string_view caption, app::MessageIcon icon);
};

} // namespace ui
