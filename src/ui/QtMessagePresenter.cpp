#include "ui/QtMessagePresenter.h"

#include "ui/QtText.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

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
    return std::make_unique<QMessageBox>(ToQtIcon(icon), ToQt(caption), ToQt(text), QMessageBox::Ok,
                                         QApplication::activeWindow());
}

void QtMessagePresenter::Present(std::u16string_view text, std::u16string_view caption,
                                 app::MessageIcon icon) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    // The views die with this call; the box is made on the user-interface thread.
    const std::u16string ownText(text);
    const std::u16string ownCaption(caption);
    auto show = [&] { MakeBox(ownText, ownCaption, icon)->exec(); };
    if (QThread::currentThread() == application->thread()) {
        show();
        return;
    }
    QMetaObject::invokeMethod(application, show, Qt::BlockingQueuedConnection);
}

} // namespace ui
