/*
 * Carries worker requests to one Qt window. Each public call wraps its work in a lambda and passes
 * it through RunOnWindow, which runs it on the user-interface thread via UiThreadCalls. Controls
 * are looked up by an object name equal to their numeric id, and a text is applied in the way that
 * fits the control's widget type.
 */
#include "ui/QtWindowLink.h"

#include "ui/MessageTarget.h"
#include "ui/QtText.h"
#include "ui/UiThreadCalls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace ui {
namespace {

// Searches all descendants for a widget named by the decimal id, so id 12 matches a widget named
// "12"; returns null when there is none.
QWidget* Control(QWidget& window, int controlId) {
    return window.findChild<QWidget*>(QString::number(controlId));
}

// Widgets of any kind not listed here get the text as their window title.
void SetWidgetText(QWidget& control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(&control)) {
        // Workers bring texts from outside (the public address page).
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(&control))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(&control))
        plain->setPlainText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(&control))
        button->setText(text);
    else
        control.setWindowTitle(text);
}

} // namespace

QtWindowLink::QtWindowLink(QWidget* window) : window_(window) {}

void QtWindowLink::RunOnWindow(const std::function<void(QWidget&)>& action) {
    // window_ is only ever read on the user-interface thread, where the window
    // is also destroyed, so the check and the use cannot be torn apart.
    UiThreadCalls::Program().Run([this, &action] {
        // The QPointer reads null once the window has been destroyed, so the action is skipped.
        if (QWidget* window = window_.data())
            action(*window);
    });
}

void QtWindowLink::SetControlText(int controlId, std::u16string_view text) {
    const QString qtText = ToQt(text);
    // Capturing qtText and controlId by reference holds only because Run returns after the action
    // has run.
    RunOnWindow([&](QWidget& window) {
        if (QWidget* control = Control(window, controlId))
            SetWidgetText(*control, qtText);
    });
}

void QtWindowLink::SetProgressPosition(int controlId, int position) {
    RunOnWindow([&](QWidget& window) {
        // qobject_cast of a null pointer gives null, so a missing id and a control that is not a
        // progress bar both do nothing.
        if (auto* bar = qobject_cast<QProgressBar*>(Control(window, controlId)))
            bar->setValue(position);
    });
}

void QtWindowLink::SendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) {
    RunOnWindow([&](QWidget& window) {
        // A window that is not a MessageTarget silently drops the message.
        if (auto* target = dynamic_cast<MessageTarget*>(&window))
            target->OnWindowMessage(message, wParam, lParam);
    });
}

} // namespace ui
