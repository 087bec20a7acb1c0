#include "ui/StartupWindows.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ui {

// A plain login form: the skinned login window takes its place.
struct StartupWindows::LoginState {
    QDialog dialog;
    QLineEdit* userName = nullptr;
    QLineEdit* password = nullptr;
};

StartupWindows::StartupWindows() = default;
StartupWindows::~StartupWindows() = default;

int StartupWindows::RunLogin() {
    login_ = std::make_unique<LoginState>();
    QDialog& dialog = login_->dialog;
    dialog.setWindowTitle(QStringLiteral("D7overe 登录"));
    auto* form = new QFormLayout;
    login_->userName = new QLineEdit(&dialog);
    login_->userName->setObjectName(QStringLiteral("1007"));
    login_->password = new QLineEdit(&dialog);
    login_->password->setObjectName(QStringLiteral("1009"));
    login_->password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("用户名"), login_->userName);
    form->addRow(QStringLiteral("密码"), login_->password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted ? app::IDOK : app::IDCANCEL;
}

app::MainWindowHandOver StartupWindows::LoginHandOver() {
    app::MainWindowHandOver handOver;
    if (login_) {
        handOver.userName = login_->userName->text().toStdU16String();
        handOver.password = login_->password->text().toStdU16String();
    }
    return handOver;
}

void StartupWindows::RunMain(const app::MainWindowHandOver& handOver) {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("D7overe"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        QStringLiteral("欢迎，") + QString::fromStdU16String(handOver.userName), &dialog));
    dialog.exec();
}

} // namespace ui
