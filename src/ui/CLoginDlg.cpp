/*
 * The login dialog. OnInitDialog skins the controls, starts the network check through a window
 * link, and fills in the remembered credentials. OnLogin checks the fields, runs the account login
 * through `exchangeWait_` while the status line counts seconds, and then shows the failure text,
 * runs the update and ends the process, or saves the credentials and ends with IDOK. Because the
 * login and the status line both let other events run, `loggingIn_`, `closeRequested_` and
 * `updating_` decide what the close button, a system close, Enter and further login presses may do
 * meanwhile.
 */
#include "ui/CLoginDlg.h"

#include "app/CMorvexApp.h"
#include "app/Endpoints.h"
#include "app/MessageBox.h"
#include "core/CRasMorvex.h"
#include "core/NetworkCheck.h"
#include "net/CAccountLogin.h"
#include "net/CAccountStore.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "platform/TextCodec.h"
#include "ui/CSkinButton.h"
#include "ui/DialogUnits.h"
#include "ui/MessagePump.h"
#include "ui/PageOpener.h"
#include "ui/ProgramIcon.h"
#include "ui/QtText.h"
#include "ui/QtWindowLink.h"
#include "ui/WindowExchangeWait.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

namespace ui {
namespace {

constexpr char16_t kSkinFile[] = u"setting.ini";
constexpr std::u16string_view kSkinSection = u"login";
constexpr std::u16string_view kWindowTitle = u"D7overe";
constexpr std::u16string_view kBoxCaption = u"Q7";
constexpr std::u16string_view kEnterUserName = u"请输入用户名";
constexpr std::u16string_view kEnterPassword = u"请输入密码";
constexpr std::u16string_view kLoggingIn = u"正在登陆..";
constexpr std::u16string_view kUpdating = u"服务器有可以更新程序...";
constexpr std::u16string_view kSurveyDone = u"网络检测完成，请登录";

// Cut to the login's credential limit. `userName_` and `password_`, filled by ReadControls, keep
// the uncut text.
std::u16string FieldText(const QLineEdit& edit) {
    return platform::CutText(edit.text().toStdU16String(), net::CAccountLogin::kCredentialMax);
}

std::u16string ReadRemembered(int (*read)(char*, std::size_t)) {
    // Zero-filled, so when the store writes nothing the text read back is empty.
    char buffer[net::CAccountStore::kValueCapacity] = {};
    read(buffer, sizeof buffer);
    return platform::FromUtf8(buffer);
}

QLineEdit* MakeEdit(QWidget* parent, int id, const QRect& place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setGeometry(place);
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid #c5d0dc; border-radius: 4px; padding: 0 6px;"
                       " background: white; color: #1e2b3a; font-size: 13px; }"
                       "QLineEdit:focus { border-color: #16a3a0; }"));
    return edit;
}

} // namespace

CLoginDlg::Services CLoginDlg::DefaultServices() {
    Services services;
    services.startNetworkCheck = [](std::shared_ptr<app::WindowLink> link) {
        // A tunnel an earlier run left up (on a NetworkManager too old to end
        // it with that run) would carry the check's traffic and skew its
        // survey; it goes first, before any window of this run handles events.
        platform::NetworkManagerRemoteAccess().RemoveLeftovers(core::CRasMorvex::kEntryName);
        core::StartNetworkCheck(std::move(link));
    };
    services.endProcessAfterUpdate = [] { net::EndProcessAfterUpdate(); };
    return services;
}

CLoginDlg::CLoginDlg(QWidget* parent, Services services)
    : CSkinDialog(kTemplateId, parent), services_(std::move(services)) {
    setFixedSize(DialogUnits::Size(235, 148));
    QFont dialogFont = font();
    dialogFont.setPixelSize(12);
    setFont(dialogFont);
    CreateControls();
    // Made after the controls, as it needs the close button. That button stays usable during a
    // wait, so a login can be cancelled.
    exchangeWait_ = std::make_unique<WindowExchangeWait>(*this);
    exchangeWait_->LetThrough(*closeButton_);
}

CLoginDlg::~CLoginDlg() = default;

void CLoginDlg::CreateControls() {
    // Template order, which is also the tab order.
    userNameEdit_ = MakeEdit(this, kUserNameEdit, DialogUnits::Rect(51, 69, 120, 18));
    passwordEdit_ = MakeEdit(this, kPasswordEdit, DialogUnits::Rect(51, 94, 120, 17));
    passwordEdit_->setEchoMode(QLineEdit::Password);

    auto makeButton = [this](int id, const QRect& place) {
        auto* button = new CSkinButton(this);
        button->setObjectName(QString::number(id));
        button->setGeometry(place);
        return button;
    };
    loginButton_ = makeButton(kLoginButton, DialogUnits::Rect(121, 18, 90, 24));

    rememberBox_ = new QCheckBox(QStringLiteral("Check1"), this);
    rememberBox_->setObjectName(QString::number(kRememberBox));
    rememberBox_->setGeometry(DialogUnits::Rect(52, 121, 8, 8));

    closeButton_ = makeButton(kCloseButton, DialogUnits::Rect(118, 0, 16, 14));
    minimiseButton_ = makeButton(kMinimiseButton, DialogUnits::Rect(99, 0, 16, 14));
    minimiseButton_->hide();

    statusLine_ = new QLabel(this);
    statusLine_->setObjectName(QString::number(kStatusLine));
    statusLine_->setGeometry(DialogUnits::Rect(3, 138, 225, 8));
    statusLine_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusLine_->setTextFormat(Qt::PlainText);
    // The line is only 13 pixels high and starts close to the rounded corner.
    QFont statusFont = statusLine_->font();
    statusFont.setPixelSize(11);
    statusLine_->setFont(statusFont);
    statusLine_->setIndent(6);

    registerButton_ = makeButton(kRegisterButton, DialogUnits::Rect(17, 37, 42, 23));
    findPasswordButton_ = makeButton(kFindPasswordButton, DialogUnits::Rect(0, 25, 42, 14));
    homeButton_ = makeButton(kHomeButton, DialogUnits::Rect(69, 18, 50, 25));
    topUpButton_ = makeButton(kTopUpButton, DialogUnits::Rect(175, 42, 50, 14));

    connect(loginButton_, &QAbstractButton::clicked, this, [this] { OnLogin(); });
    // Keeps `rememberPassword_` in step with the box; mousePressEvent's click() comes through here
    // too.
    connect(rememberBox_, &QAbstractButton::clicked, this, [this] { ReadControls(); });
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { OnClose(); });
    connect(minimiseButton_, &QAbstractButton::clicked, this, [this] { showMinimized(); });
    connect(registerButton_, &QAbstractButton::clicked, this,
            [] { OpenPage(app::MemberCentreUrl()); });
    connect(findPasswordButton_, &QAbstractButton::clicked, this,
            [] { OpenPage(app::ContactUrl()); });
    connect(homeButton_, &QAbstractButton::clicked, this, [] { OpenPage(app::PartnerHomeUrl()); });
    connect(topUpButton_, &QAbstractButton::clicked, this, [] { OpenPage(app::TopUpUrl()); });
}

void CLoginDlg::ReadControls() {
    userName_ = userNameEdit_->text().toStdU16String();
    password_ = passwordEdit_->text().toStdU16String();
    rememberPassword_ = rememberBox_->isChecked() ? 1 : 0;
}

void CLoginDlg::WriteControls() {
    userNameEdit_->setText(ToQt(userName_));
    passwordEdit_->setText(ToQt(password_));
    rememberBox_->setChecked(rememberPassword_ != 0);
}

void CLoginDlg::OnInitDialog() {
    WriteControls();
    setWindowTitle(ToQt(kWindowTitle));
    LoadSkin(kSkinFile, kSkinSection);
    ApplyButtonSkin(*loginButton_, u"IDC_BUTTON_LOGIN", kSkinFile, kSkinSection);
    ApplyButtonSkin(*closeButton_, u"IDC_BUTTON_CLOSE", kSkinFile, kSkinSection);
    ApplyButtonSkin(*minimiseButton_, u"IDC_BUTTON_MINIZE", kSkinFile, kSkinSection);
    ApplyButtonSkin(*registerButton_, u"IDC_BUTTON_REGIST", kSkinFile, kSkinSection);
    ApplyButtonSkin(*findPasswordButton_, u"IDC_BUTTON_FIND_PASSWORD", kSkinFile, kSkinSection);
    ApplyButtonSkin(*homeButton_, u"IDC_HOME", kSkinFile, kSkinSection);
    ApplyButtonSkin(*topUpButton_, u"cz_online", kSkinFile, kSkinSection);
    setWindowIcon(ProgramIcon());
    WriteControls();

    // Made once, so a second OnInitDialog hands the check the same link.
    if (!link_)
        link_ = std::make_shared<QtWindowLink>(this);
    // Left empty, as in tests, no check is started.
    if (services_.startNetworkCheck)
        services_.startNetworkCheck(link_);

    FillRememberedCredentials();
    userNameEdit_->setFocus();
}

void CLoginDlg::FillRememberedCredentials() {
    // These fill only the edits; the members take them at the next ReadControls.
    const std::u16string userName = ReadRemembered(&net::CAccountStore::ReadUserName);
    const std::u16string password = ReadRemembered(&net::CAccountStore::ReadPassword);
    userNameEdit_->setText(ToQt(userName));
    passwordEdit_->setText(ToQt(password));
    // A remembered password ticks the box; with none, the box keeps what WriteControls gave it.
    if (!password.empty()) {
        rememberPassword_ = 1;
        rememberBox_->setChecked(true);
    }
}

int CLoginDlg::DoModal() {
    OnInitDialog();
    return exec() == app::IDOK ? app::IDOK : app::IDCANCEL;
}

void CLoginDlg::SetStatusText(std::u16string_view text) {
    // The pump lets the new text paint while OnLogin still runs; it also lets queued clicks run,
    // which is why OnLogin guards against re-entry.
    update();
    statusLine_->setText(ToQt(text));
    PumpPendingMessages();
}

std::intptr_t CLoginDlg::OnWindowMessage(unsigned message, std::intptr_t wParam,
                                         std::intptr_t lParam) {
    // Posted through the link once the network check finishes.
    if (message == app::WM_SURVEY_DONE) {
        SetStatusText(kSurveyDone);
        return 0;
    }
    return CSkinDialog::OnWindowMessage(message, wParam, lParam);
}

bool CLoginDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == passwordEdit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Queued: the login may run its own loops and close the window.
            QMetaObject::invokeMethod(
                this, [this] { OnLogin(); }, Qt::QueuedConnection);
            return true;
        }
    }
    return CSkinDialog::eventFilter(watched, event);
}

void CLoginDlg::mousePressEvent(QMouseEvent* event) {
    // Ignored during a login, so the remember choice cannot change while the login runs.
    if (event->button() == Qt::LeftButton && !loggingIn_ &&
        kRememberClickArea.contains(event->position().toPoint()))
        rememberBox_->click();
    CSkinDialog::mousePressEvent(event);
}

void CLoginDlg::OnLogin() {
    // The status text lets queued clicks run; a second press while one login
    // is under way must not start another.
    if (loggingIn_)
        return;
    loggingIn_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{loggingIn_};

    ReadControls();
    const std::u16string userName = FieldText(*userNameEdit_);
    if (userName.empty()) {
        app::ShowMessage(kEnterUserName, app::MessageIcon::Warning, kBoxCaption);
        userNameEdit_->setFocus();
        return;
    }
    const std::u16string password = FieldText(*passwordEdit_);
    if (password.empty()) {
        app::ShowMessage(kEnterPassword, app::MessageIcon::Warning, kBoxCaption);
        passwordEdit_->setFocus();
        return;
    }
    SetStatusText(kLoggingIn);
    // Once `updating_` is set, the per-second text switches to the update message, for example the
    // update text followed by " 12秒" after twelve seconds.
    exchangeWait_->SetEverySecond(
        [this](int seconds) { ShowSecondsWaited(updating_ ? kUpdating : kLoggingIn, seconds); });
    net::CAccountLogin login(exchangeWait_.get());
    // A result of 0 means failure; the account record's message then holds the text to show.
    const int loggedIn = login.Login(userName.c_str(), password.c_str());
    // A close during the exchange has already hidden the window. Whatever Login returned, the
    // window now ends with IDCANCEL and saves nothing.
    if (closeRequested_) {
        done(app::IDCANCEL);
        return;
    }
    if (loggedIn == 0) {
        SetStatusText(login.account().message);
        return;
    }
    account_ = login.account();
    // An update skips saving and done. The default service ends the process; with a test service,
    // OnLogin returns and the window stays open.
    if (account_.updatePending != 0) {
        updating_ = true;
        SetStatusText(kUpdating);
        login.DownloadAndRunUpdate();
        services_.endProcessAfterUpdate();
        return;
    }
    // Saved before done, while the members still hold the typed values.
    SaveCredentials();
    ReadControls();
    done(app::IDOK);
}

void CLoginDlg::OnClose() {
    if (updating_)
        return;
    // OnLogin is still on the stack in its wait, so the window cannot end here. The request is
    // marked, the exchange is told to stop and the window is hidden; OnLogin then ends it with
    // IDCANCEL.
    if (loggingIn_) {
        closeRequested_ = true;
        exchangeWait_->RequestStop();
        hide();
        return;
    }
    done(app::IDCANCEL);
}

void CLoginDlg::closeEvent(QCloseEvent* event) {
    // `updating_` is only set inside a login, so during an update this also ignores the close, and
    // OnClose returns without doing anything.
    if (loggingIn_) {
        event->ignore();
        OnClose();
        return;
    }
    CSkinDialog::closeEvent(event);
}

void CLoginDlg::ShowSecondsWaited(std::u16string_view text, int seconds) {
    statusLine_->setText(ToQt(text) + QStringLiteral(" %1秒").arg(seconds));
}

void CLoginDlg::SaveCredentials() const {
    // The store refuses values longer than its buffer and then forgets them;
    // a cut password would be remembered wrong.
    if (rememberPassword_ != 0) {
        net::CAccountStore::WriteUserName(platform::ToUtf8(userName_).c_str());
        net::CAccountStore::WritePassword(platform::ToUtf8(password_).c_str());
    } else {
        net::CAccountStore::WriteUserName("");
        net::CAccountStore::WritePassword("");
    }
}

app::MainWindowHandOver CLoginDlg::HandOver() const {
    // Hands over the uncut text that ReadControls stored, not the values cut for the login.
    return app::MakeHandOver(userName_, password_, account_);
}

} // namespace ui
