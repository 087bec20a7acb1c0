/*
 * Opens a page by starting an external opener process without waiting, and shows a warning naming
 * the page when that process cannot start or ends unsuccessfully.
 */
#include "ui/PageOpener.h"

#include "app/MessageBox.h"
#include "ui/QtText.h"

#include <QCoreApplication>
#include <QProcess>

namespace ui {
namespace {

void SayNoBrowser(const std::u16string& url) {
    app::ShowMessage(std::u16string(kNoBrowserMessage) + url, app::MessageIcon::Warning);
}

} // namespace

void OpenPage(const std::u16string& url) {
    // The environment variable, when set, replaces xdg-open.
    const QString opener = qEnvironmentVariable("D7OVERE_URL_OPENER", QStringLiteral("xdg-open"));
    // Parented to the application so an unfinished process is not leaked; each path below deletes
    // it once it is done.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({ToQt(url)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, url](QProcess::ProcessError error) {
                         // Other errors, such as a crash, also end in finished, which reports
                         // them.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         SayNoBrowser(url);
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, url](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // A crash or a nonzero exit, as when no browser is configured, both bring
                         // up the message.
                         if (status != QProcess::NormalExit || exitCode != 0)
                             SayNoBrowser(url);
                     });
    process->start();
}

} // namespace ui
