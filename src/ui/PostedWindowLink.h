#pragma once

#include "app/WindowLink.h"

#include <QPointer>
#include <QWidget>

// A link that posts to the window and never waits for it: the worker goes on
// at once and the window handles the call when its thread next gets to it.
// For workers that the user-interface thread stops and joins (the connection
// timer), which would otherwise wait on each other. Calls still queued when the
// window is destroyed are dropped; the worker must be stopped before that.
namespace ui {

class PostedWindowLink : public app::WindowLink {
  public:
    // Made on the user-interface thread; `window` is a MessageTarget for SendMessage.
    explicit PostedWindowLink(QWidget* window);

    void SetControlText(int controlId, std::u16string_view text) override;
    void SetProgressPosition(int controlId, int position) override;
    // Posted like the other calls: it returns before the window handled it.
    void SendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) override;

  private:
    QPointer<QWidget> window_;
};

} // namespace ui
