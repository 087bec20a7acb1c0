#include "ui/StartupWindows.h"

#include "ui/CLoginDlg.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace ui {

StartupWindows::StartupWindows() = default;
StartupWindows::~StartupWindows() = default;

int StartupWindows::RunLogin() {
    login_ = std::make_unique<CLoginDlg>();
    return login_->DoModal();
}

app::MainWindowHandOver StartupWindows::LoginHandOver() {
    return login_ ? login_->HandOver() : app::MainWindowHandOver{};
}

// A plain stand-in until the skinned main window takes its place.
void StartupWindows::RunMain(const app::MainWindowHandOver& handOver) {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("D7overe"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        QStringLiteral("欢迎，") + QString::fromStdU16String(handOver.userName), &dialog));
    dialog.exec();
}

} // namespace ui
