#include "ui/QtMessagePresenter.h"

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

void ShowBox(const QString& text, const QString& caption, app::MessageIcon icon) {
    QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace

void QtMessagePresenter::Present(std::u16string_view text, std::u16string_view caption,
                                 app::MessageIcon icon) {
    QString qtText = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    QString qtCaption = QString::fromUtf16(caption.data(), static_cast<qsizetype>(caption.size()));
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    if (QThread::currentThread() == application->thread()) {
        ShowBox(qtText, qtCaption, icon);
        return;
    }
    QMetaObject::invokeMethod(
        application, [=] { ShowBox(qtText, qtCaption, icon); }, Qt::BlockingQueuedConnection);
}

} // namespace ui
