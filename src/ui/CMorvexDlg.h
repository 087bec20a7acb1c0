#pragma once

#include "app/AccountInfo.h"
#include "core/CRasMorvex.h"
#include "core/ConnectionSession.h"
#include "core/GameCatalogue.h"
#include "core/NodeTable.h"
#include "core/SessionWindow.h"
#include "platform/AddressRenewal.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "platform/RemoteAccess.h"
#include "ui/CHtmlWeb.h"
#include "ui/CSkinDialog.h"
#include "ui/CSystemTray.h"
#include "ui/QtComboBoxControl.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QMenu;

// The main window (template 102): the account lines handed over by the login,
// the status line, the node choice, connect and disconnect, the node list, the
// vendor's pages and the news panel. It runs modally after a successful login
// and its end ends the program. What connecting, disconnecting and the choices
// do is the connection session's; the window wires its controls to it.
namespace ui {

class CColorStatic;
class CMorvexTray;
class CSkinButton;
class NotificationArea;
class QtWindowLink;
class PostedWindowLink;
class TunnelLatencyView;

class CMorvexDlg : public CSkinDialog, public core::SessionWindow, public TrayCommandTarget {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 102;
    // Control ids.
    static constexpr int kNodeListView = 1003;
    static constexpr int kStatusLine = 1004;
    static constexpr int kCloseButton = 1012;
    static constexpr int kMinimiseButton = 1013;
    static constexpr int kDisconnectButton = 1016;
    static constexpr int kConnectButton = 1017;
    static constexpr int kNewsPlaceholder = 1030;
    static constexpr int kValidityLabel = 1034;
    static constexpr int kProgressText = 1035;
    static constexpr int kContactButton = 1036;
    static constexpr int kTopUpButton = 1043;
    static constexpr int kBalanceLabel = 1044;
    static constexpr int kProgressBar = 1045;
    static constexpr int kHelpButton = 1046;
    static constexpr int kNodeCombo = 1048;
    static constexpr int kGameCombo = 1049;
    static constexpr int kGameListButton = core::MainControl::kGameListButton;
    static constexpr int kNodeListButton = core::MainControl::kNodeListButton;
    static constexpr int kUserCentreButton = 1054;
    static constexpr int kPublicAddressLabel = 1059;
    static constexpr int kNodeChoiceLabel = 1060;
    static constexpr int kTimerBox = 1063;
    static constexpr int kButton5 = 1065;
    static constexpr int kButton6 = 1066;
    // The service text label has no id of its own.
    static constexpr int kServiceLabel = -1;

    // Commands that are not buttons.
    static constexpr int kConnectCommand = 32774;
    static constexpr int kDisconnectCommand = 32775;
    // Window-menu commands.
    static constexpr unsigned kAboutCommand = 0x10;
    static constexpr unsigned kMinimiseCommand = 0xF020;
    static constexpr unsigned kCloseCommand = 0xF060;

    // Fixed rectangles the skin step gives, whatever the skin keys say.
    static constexpr QRect kNodeComboPlace{368, 110, 200, 80};
    static constexpr QRect kNodeListButtonPlace{575, 105, 90, 29};
    static constexpr QRect kConnectPlace{350, 240, 194, 69};
    // A drop-down combo box's height counts its open list; the closed field is this high.
    static constexpr int kComboFieldHeight = 24;

    static constexpr std::u16string_view kLoggedIn = u"成功登录";
    static constexpr std::u16string_view kReadingIpList = u"正在读取IP列表";
    static constexpr std::u16string_view kAutomaticChoice = u"自动选择速度最快节点";
    static constexpr std::u16string_view kShortcutLinkName = u"\\D7overe";
    // The window menu's item that opens the about box: the vendor's web address.
    static constexpr std::u16string_view kAboutMenuText = u"www.d7overe.com";

    // What the window starts, opens or reaches outside itself. Tests replace them.
    struct Services {
        // Starts the three main-window workers, which report through `link`.
        std::function<void(std::shared_ptr<app::WindowLink> link, core::NodeTable& table)>
            startWorkers;
        // The platform family the platform gate checks.
        std::function<int()> platformFamily;
        std::function<std::unique_ptr<platform::RemoteAccess>()> makeRemoteAccess;
        std::function<std::unique_ptr<platform::AddressRenewal>()> makeAddressRenewal;
        // The desktop's notification area the tray icon goes into.
        std::function<std::unique_ptr<NotificationArea>()> makeNotificationArea;
        std::function<void(const std::u16string& url)> openInBrowser;
        std::function<core::NodeListOutcome(QWidget* parent, const app::MainWindowHandOver&,
                                            core::NodeTable&)>
            runNodeList;
        std::function<std::optional<std::u16string>(QWidget* parent, core::GameCatalogue&)>
            runGameList;
        std::function<void(QWidget* parent)> runAbout;
        // The about item of the window menu; empty: no item (nor its separator).
        std::u16string aboutMenuText{kAboutMenuText};
        // For development only: keep the game combo and the game list button
        // in view (environment variable D7OVERE_DEV_GAME_LIST=1).
        bool showGameChoice = false;
    };
    static Services DefaultServices();
    // How the window's tunnels reach NetworkManager: the system bus, and the
    // window keeps handling its events while a dial waits.
    static platform::NetworkManagerRemoteAccess::Options TunnelOptions();

    explicit CMorvexDlg(app::MainWindowHandOver handOver, QWidget* parent = nullptr,
                        Services services = DefaultServices(),
                        core::NodeTable& table = core::TheNodeTable(),
                        core::GameCatalogue& games = core::TheGameCatalogue(),
                        core::ProcessSessionState& process = core::TheProcessSessionState());
    ~CMorvexDlg() override;

    // The start-up sequence: workers, platform gate, skin, account lines,
    // recent choices, first-run shortcut, game catalogue.
    void OnInitDialog();
    // OnInitDialog, then runs the window modally until it ends: IDOK after the
    // close button, IDCANCEL when it was closed otherwise. Hiding the window
    // (connected, or from the tray) does not end it.
    int DoModal();

    void ShowAccountInfo(std::u16string_view validityText);
    void ResetMainUi();
    void ApplyMainSkin();
    // Writes the desktop launcher `linkName` for `targetPath`; failures are silent.
    void CreateDesktopShortcut(std::u16string_view targetPath, std::u16string_view linkName);

    // A command of the window's message table: a button id, a tray command or 32774/32775.
    void OnCommand(int id);
    // A window-menu command.
    void OnSysCommand(unsigned command);

    // core::SessionWindow
    core::ComboBoxControl& GameCombo() override { return *gameComboControl_; }
    core::ComboBoxControl& NodeCombo() override { return *nodeComboControl_; }
    std::int32_t ServiceCode() const override { return handOver_.serviceCode; }
    void EnableControl(int controlId, bool enable) override;
    void SetControlTip(int controlId, std::u16string_view tip) override;
    void ShowControl(int controlId, bool show) override;
    void MinimiseControl(int controlId) override;
    void SetControlText(int controlId, std::u16string_view text) override;
    void SetStatusText(std::u16string_view text) override;
    void HideWindow() override;
    void RedrawAndPump() override;
    void CreateNewsPanel() override;
    core::NodeListOutcome RunNodeListWindow() override;
    std::optional<std::u16string> RunGameListWindow() override;
    void InstallTrayIcon(const core::TrayIconRequest& request) override;
    app::WindowLink& WorkerLink() override;
    void ShowTunnelState(core::TunnelState state, std::u16string_view nodeName) override;
    void ShowRedialCountdown(int secondsLeft) override;
    void ShowTunnelLatency(const core::TunnelLatencyReading& reading) override;

    // TrayCommandTarget
    void OnTrayCommand(int command) override;
    void BringToForeground() override;
    std::optional<bool> WindowInView() const override;

    // Brings the window back into view from the tray, minimised or behind others,
    // where it was before.
    void Reveal();
    core::TunnelState tunnelState() const { return tunnelState_; }
    // The tray tip for the current tunnel state and timer.
    QString TrayTip() const;

    std::intptr_t OnWindowMessage(unsigned message, std::intptr_t wParam,
                                  std::intptr_t lParam) override;

    const app::MainWindowHandOver& handOver() const { return handOver_; }
    core::ConnectionSession& session() { return *session_; }
    CMorvexTray& tray() { return *tray_; }
    CHtmlWeb* newsPanel() const { return newsPanel_.data(); }
    TunnelLatencyView& latencyView() const { return *latencyView_; }
    // The window menu, in place of the system menu the desktop does not give a
    // window without a frame: right click on the window, or Alt+Space.
    QMenu& windowMenu() { return *windowMenu_; }
    // Whether the start-up sequence ran to its end (the platform gate passed).
    bool initialised() const { return initialised_; }

  public slots:
    void done(int result) override;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void CreateControls();
    void BuildWindowMenu();
    // Development only: the game row the product keeps out of view.
    void ShowGameChoice();
    void ShowWindowMenu(const QPoint& globalPosition);
    void AttachAccountLabel();
    void OnNodeComboChosen();
    void OnClose();
    // Runs a session action unless one is still running: the status texts
    // let queued clicks run inside the action, which must not start another.
    // False when one was running and `action` did not run.
    bool RunSessionAction(const std::function<void()>& action);
    QWidget* Control(int controlId) const;
    // Out of view: into the tray when its icon shows (or is about to), else minimised.
    void PutAway();
    void ShowTunnelNote();
    // The timer under the connect button, and the latency meter beside it
    // while it shows.
    void PlaceTimerRow();

    app::MainWindowHandOver handOver_;
    Services services_;
    core::NodeTable& table_;
    core::GameCatalogue& games_;

    QPointer<CHtmlWeb> newsPanel_;
    CColorStatic* accountLabel_ = nullptr; // attached to 1034 only when expired

    QLabel* statusLine_ = nullptr;
    QLabel* serviceLabel_ = nullptr;
    QLabel* validityLabel_ = nullptr;
    QLabel* balanceLabel_ = nullptr;
    QLineEdit* progressText_ = nullptr;
    QLineEdit* timerBox_ = nullptr;
    QWidget* newsPlaceholder_ = nullptr;
    QComboBox* nodeCombo_ = nullptr;
    QComboBox* gameCombo_ = nullptr;
    std::unique_ptr<QtComboBoxControl> nodeComboControl_;
    std::unique_ptr<QtComboBoxControl> gameComboControl_;
    CSkinButton* connectButton_ = nullptr;
    CSkinButton* disconnectButton_ = nullptr;
    CSkinButton* closeButton_ = nullptr;
    CSkinButton* minimiseButton_ = nullptr;
    CSkinButton* contactButton_ = nullptr;
    CSkinButton* topUpButton_ = nullptr;
    CSkinButton* helpButton_ = nullptr;
    CSkinButton* userCentreButton_ = nullptr;
    CSkinButton* gameListButton_ = nullptr;
    CSkinButton* nodeListButton_ = nullptr;
    CSkinButton* button5_ = nullptr;
    CSkinButton* button6_ = nullptr;
    QMenu* windowMenu_ = nullptr;

    std::shared_ptr<QtWindowLink> link_;
    std::unique_ptr<PostedWindowLink> timerLink_;
    std::unique_ptr<core::CRasMorvex> dialer_;
    std::unique_ptr<platform::AddressRenewal> renewal_;
    std::unique_ptr<NotificationArea> notificationArea_;
    std::unique_ptr<CMorvexTray> tray_;
    // Last: it stops the timer worker before the links and the window go.
    std::unique_ptr<core::ConnectionSession> session_;

    QLabel* tunnelNote_ = nullptr;
    TunnelLatencyView* latencyView_ = nullptr;
    // Put away into the tray (not minimised): only then the news panel goes.
    bool inTray_ = false;
    bool newsWanted_ = false; // the news panel was made once: it shows with the window
    core::TunnelState tunnelState_ = core::TunnelState::Disconnected;
    std::u16string tunnelNode_;
    int redialSecondsLeft_ = 0; // while redialling: the pause still to wait
    // The user asked the tray to disconnect: the tray says when it is done.
    bool trayDisconnectAsked_ = false;
    // Where the window stood before it went into the tray.
    std::optional<QPoint> placeBeforeTray_;

    QEventLoop* modalLoop_ = nullptr;
    bool sessionBusy_ = false;
    bool initialised_ = false;
};

} // namespace ui
