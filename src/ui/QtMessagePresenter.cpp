#include "ui/QtMessagePresenter.h"

#include "ui/CSkinDialog.h"
#include "ui/QtText.h"
#include "ui/UiThreadCalls.h"

#include <QApplication>
#include <QMessageBox>

namespace ui {
namespace {

QMessageBox::Icon ToQtIcon(app::MessageIcon icon) {
    switch (icon) {
    case app::MessageIcon::Error:
        return QMessageBox::Critical;
    case app::MessageIcon::Warning:
        return QMessageBox::Warning;
    case app::MessageIcon::Information:
        return QMessageBox::Information;
    case app::MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The box opens centred over the client's window: the active one, else the one in view.
QWidget* BoxParent() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !window->isMinimized() && qobject_cast<QDialog*>(window))
            return window;
    return nullptr;
}

} // namespace

std::unique_ptr<QMessageBox> QtMessagePresenter::MakeBox(std::u16string_view text,
                                                         std::u16string_view caption,
                                                         app::MessageIcon icon) {
    auto box = std::make_unique<QMessageBox>(ToQtIcon(icon), ToQt(caption), ToQt(text),
                                             QMessageBox::Ok, BoxParent());
    MakeFixedBox(*box);
    // Messages may carry texts from the service or the system: never markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

void QtMessagePresenter::Present(std::u16string_view text, std::u16string_view caption,
                                 app::MessageIcon icon) {
    UiThreadCalls::Program().Run([&] {
        std::unique_ptr<QMessageBox> box = MakeBox(text, caption, icon);
        if (QWidget* parent = box->parentWidget()) {
            // Centred on the window it speaks for, whatever the window manager would pick.
            box->adjustSize();
            CentreOn(*box, *parent->window());
        }
        box->exec();
    });
}

} // namespace ui
