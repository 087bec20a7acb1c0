#pragma once

#include "app/WindowLink.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// How workers reach a Qt window: every call is carried to the user-interface
// thread and waits there until it has run; once the window is gone or the
// program's calls have ended (UiThreadCalls) every call does nothing. Controls are found by their
// id (object name).
namespace ui {

class QtWindowLink : public app::WindowLink {
  public:
    // Made on the user-interface thread; `window` is a MessageTarget for SendMessage.
    explicit QtWindowLink(QWidget* window);

    void SetControlText(int controlId, std::u16string_view text) override;
    void SetProgressPosition(int controlId, int position) override;
    void SendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) override;

  private:
    // Runs `action` with the window on the user-interface thread and returns when
    // it has run (or at once when the window is gone or the program ending).
    void RunOnWindow(const std::function<void(QWidget&)>& action);

    QPointer<QWidget> window_;
};

} // namespace ui
