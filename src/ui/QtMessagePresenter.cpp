#include "ui/QtMessagePresenter.h"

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

} // namespace

std::unique_ptr<QMessageBox> QtMessagePresenter::MakeBox(std::u16string_view text,
                                                         std::u16string_view caption,
                                                         app::MessageIcon icon) {
    auto box = std::make_unique<QMessageBox>(ToQtIcon(icon), ToQt(caption), ToQt(text),
                                             QMessageBox::Ok, QApplication::activeWindow());
    // Messages may carry texts from the service or the system: never markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

void QtMessagePresenter::Present(std::u16string_view text, std::u16string_view caption,
                                 app::MessageIcon icon) {
    UiThreadCalls::Program().Run([&] { MakeBox(text, caption, icon)->exec(); });
}

} // namespace ui
