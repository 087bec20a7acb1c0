#include "ui/PostedWindowLink.h"

#include "ui/MessageTarget.h"
#include "ui/QtWindowLink.h"

#include <QMetaObject>

#include <utility>

namespace ui {

PostedWindowLink::PostedWindowLink(QWidget* window) : window_(window) {}

namespace {

// Posts `call` to the window's thread. The window is the call's context, so Qt
// drops a call still queued when the window is destroyed.
template <typename Call> void Post(QWidget* window, Call call) {
    if (window != nullptr)
        QMetaObject::invokeMethod(window, std::move(call), Qt::QueuedConnection);
}

} // namespace

// On the window's own thread the blocking link runs a call directly.
void PostedWindowLink::SetControlText(int controlId, std::u16string_view text) {
    Post(window_.data(), [window = window_, controlId, copy = std::u16string(text)] {
        QtWindowLink(window.data()).SetControlText(controlId, copy);
    });
}

void PostedWindowLink::SetProgressPosition(int controlId, int position) {
    Post(window_.data(), [window = window_, controlId, position] {
        QtWindowLink(window.data()).SetProgressPosition(controlId, position);
    });
}

void PostedWindowLink::SendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) {
    Post(window_.data(), [window = window_, message, wParam, lParam] {
        if (auto* target = dynamic_cast<MessageTarget*>(window.data()))
            target->OnWindowMessage(message, wParam, lParam);
    });
}

} // namespace ui
