#pragma once

#include "app/AccountInfo.h"
#include "app/WindowLink.h"
#include "ui/CSkinDialog.h"

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;

// The login window (template 129): the user types the account's user name and
// password, may have them remembered, and logs in; meanwhile the node list is
// brought up to date and timed in the background. Ends with IDOK after a
// successful login, IDCANCEL when closed; a login that asks for an update ends
// the process.
namespace ui {

class CSkinButton;
class WindowExchangeWait;

class CLoginDlg : public CSkinDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 129;
    // Control ids.
    static constexpr int kUserNameEdit = 1007;
    static constexpr int kLoginButton = 1008;
    static constexpr int kPasswordEdit = 1009;
    static constexpr int kRememberBox = 1011;
    static constexpr int kCloseButton = 1012;
    static constexpr int kMinimiseButton = 1013;
    static constexpr int kStatusLine = 1014;
    static constexpr int kRegisterButton = 1020;
    static constexpr int kFindPasswordButton = 1021;
    static constexpr int kHomeButton = 1036;
    static constexpr int kTopUpButton = 1046;
    // Client pixels where a press toggles the remember box, edges included.
    static constexpr QRect kRememberClickArea{QPoint(208, 140), QPoint(234, 153)};

    // What the window starts or ends outside itself. Tests replace them.
    struct Services {
        // Starts the node-list check that reports to the window through `link`.
        std::function<void(std::shared_ptr<app::WindowLink> link)> startNetworkCheck;
        // Ends the process once an update was asked for; does not return in the
        // program.
        std::function<void()> endProcessAfterUpdate;
    };
    static Services DefaultServices();

    explicit CLoginDlg(QWidget* parent = nullptr, Services services = DefaultServices());
    ~CLoginDlg() override;

    // The opening sequence: skin, network check, remembered credentials, focus.
    void OnInitDialog();
    // OnInitDialog, then runs the window modally: IDOK or IDCANCEL.
    int DoModal();

    // Sets the status line and lets it show at once.
    void SetStatusText(std::u16string_view text);

    // After IDOK: the credentials as typed and the account record.
    app::MainWindowHandOver HandOver() const;

    int rememberPassword() const { return rememberPassword_; }
    const app::AccountInfo& account() const { return account_; }

    std::intptr_t OnWindowMessage(unsigned message, std::intptr_t wParam,
                                  std::intptr_t lParam) override;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Closing through the system during a login ends it as the close button does.
    void closeEvent(QCloseEvent* event) override;
    // Enter in the password field logs in; the window itself still ignores Enter and Escape.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    // Members from the controls (UpdateData(TRUE)) and back (UpdateData(FALSE)).
    void ReadControls();
    void WriteControls();
    void FillRememberedCredentials();
    void OnLogin();
    // The close button, or closing through the system: IDCANCEL; during a login
    // the window goes at once and the exchange is stopped; during an update it
    // is ignored, as the process ends after the update whatever happens.
    void OnClose();
    // The status text of a long exchange, with the seconds it has taken.
    void ShowSecondsWaited(std::u16string_view text, int seconds);
    void SaveCredentials() const;

    Services services_;
    std::shared_ptr<app::WindowLink> link_;

    QLineEdit* userNameEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QCheckBox* rememberBox_ = nullptr;
    QLabel* statusLine_ = nullptr;
    CSkinButton* loginButton_ = nullptr;
    CSkinButton* closeButton_ = nullptr;
    CSkinButton* minimiseButton_ = nullptr;
    CSkinButton* registerButton_ = nullptr;
    CSkinButton* findPasswordButton_ = nullptr;
    CSkinButton* homeButton_ = nullptr;
    CSkinButton* topUpButton_ = nullptr;

    int rememberPassword_ = 0;
    std::u16string userName_;
    std::u16string password_;
    app::AccountInfo account_;
    bool loggingIn_ = false;
    bool updating_ = false;
    bool closeRequested_ = false;
    // Runs the login and update exchanges off the window's thread.
    std::unique_ptr<WindowExchangeWait> exchangeWait_;
};

} // namespace ui
