/*
 * Runs the program's main window: it builds the skinned controls, sends every button, menu and
 * tray command through OnCommand or OnSysCommand, and hands the connection work to a
 * core::ConnectionSession that calls back into the window to show progress. Each session command
 * runs through RunSessionAction, so sessionBusy_ is shared state: while one command runs, any
 * other command that arrives from nested event processing is refused, and tunnel events are put
 * off. The constructor builds the controls and then the session. OnInitDialog starts the workers,
 * checks the platform, applies the skin and restores the remembered state, and DoModal runs its
 * own event loop until done. tunnelState_ drives the timer row, the note under the connect button,
 * the latency meter, the tray tip and the balloons. inTray_ tells a hide into the tray from a
 * minimise.
 */
#include "ui/CMorvexDlg.h"

#include "app/CMorvexApp.h"
#include "app/Endpoints.h"
#include "app/FileLocations.h"
#include "app/ProgramPaths.h"
#include "app/Settings.h"
#include "core/MainWindowWorkers.h"
#include "core/RecentState.h"
#include "platform/DesktopShortcut.h"
#include "platform/FileStore.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "platform/SystemInfo.h"
#include "platform/TextCodec.h"
#include "ui/CAboutDlg.h"
#include "ui/CColorStatic.h"
#include "ui/CDailogIPList.h"
#include "ui/CGameList.h"
#include "ui/CHtmlWeb.h"
#include "ui/CMorvexTray.h"
#include "ui/CSkinButton.h"
#include "ui/DialogUnits.h"
#include "ui/MessagePump.h"
#include "ui/PageOpener.h"
#include "ui/PostedWindowLink.h"
#include "ui/ProgramIcon.h"
#include "ui/WindowActivation.h"
#include "ui/QtNotificationArea.h"
#include "ui/QtText.h"
#include "ui/QtWindowLink.h"
#include "ui/TunnelLatencyView.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>

#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

// LoadSkin and ApplyButtonSkin in ApplyMainSkin read this file and section.
constexpr char16_t kSkinFile[] = u"setting.ini";
constexpr std::u16string_view kSkinSection = u"main";
constexpr std::u16string_view kWindowTitle = u"D7overe";
// A key under the information section: 0, which is also what an absent key reads as, means the
// desktop shortcut has not been tried yet (see OnInitDialog).
constexpr std::u16string_view kShortcutKey = u"shortcut";
constexpr int kDialogFontPixels = 12;
// ShowAccountInfo uses this colour only when the hand-over marks the account as expired.
constexpr QColor kExpiredColour{255, 0, 0};
// The timer and the tunnel's note sit under the connect button.
constexpr int kTimerGap = 4;
// With kTimerGap this puts the row's top 5 px below the connect button's last pixel row (see
// UnderConnect).
constexpr int kTimerHeight = 22;
// While the tunnel's latency is measured the timer moves left and the meter
// stands beside it in the timer's row, the pair centred under the connect
// button, clear of the skin's pictures below.
constexpr int kTimerBesideMeterWidth = 72;
constexpr int kMeterGap = 8;
// Timer, gap and meter together are 72 + 8 + 252 = 332 px wide; PlaceTimerRow centres that width
// under the connect button.
constexpr int kMeterWidth = 252;
// Icon kinds passed to the tray's ShowBalloon by ShowTunnelState.
constexpr unsigned kBalloonInformation = 1;
constexpr unsigned kBalloonWarning = 2;
// How long each balloon for a tunnel state change stays up.
constexpr unsigned kStateBalloonSeconds = 10;

// True only when the variable is set to exactly "1": "true", "01", "" or an unset variable all
// give false.
bool EnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The object name is the decimal id, which lets Control(id) and the id-based helpers find the
// label with findChild.
QLabel* MakeLabel(QWidget* parent, int id, const QRect& place) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::number(id));
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Labels show texts from the service (account, node names, the public
    // address page): a tag in them is text, never markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, int id, const QRect& place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setGeometry(place);
    return edit;
}

// A combo box that draws its own small arrow, so the style needs no image file.
class ArrowComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;

  protected:
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? QColor(0x5b, 0x6b, 0x7c) : QColor(0xb4, 0xbf, 0xcb));
        // The centre sits 11.5 px from the right edge, the middle of the 22 px drop-down area in
        // MakeCombo's style sheet, and 1 px below half height. The triangle points down and is 9
        // px wide and 5.5 px tall.
        const QPointF centre(width() - 11.5, height() / 2.0 + 1);
        const QPointF arrow[] = {centre + QPointF(-4.5, -2.5), centre + QPointF(4.5, -2.5),
                                 centre + QPointF(0, 3)};
        painter.drawPolygon(arrow, 3);
    }
};

// The style sheet sets the stock arrow image to none, so the only arrow shown is the one
// ArrowComboBox paints.
QComboBox* MakeCombo(QWidget* parent, int id, const QRect& place) {
    auto* combo = new ArrowComboBox(parent);
    combo->setObjectName(QString::number(id));
    combo->setEditable(true);
    // Typed text never becomes an item of its own.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setGeometry(place);
    combo->setStyleSheet(QStringLiteral(
        "QComboBox { border: 1px solid #c5d0dc; border-radius: 4px; padding: 0 6px;"
        " background: white; color: #1e2b3a; font-size: 13px; }"
        "QComboBox:disabled { background: #eef2f6; color: #8a97a6; }"
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
        " width: 22px; border: none; border-left: 1px solid #dde4ec; }"
        "QComboBox::down-arrow { image: none; }"));
    return combo;
}

// The row under the connect button: the timer's, and the tunnel's note's.
QRect UnderConnect() {
    // QRect::bottom() is top + height - 1, hence the + 1. For example, a button at y 10 and 20 px
    // high has bottom 29, so the row starts at 29 + 1 + 4 = 34 and is 22 px high.
    const QRect& button = CMorvexDlg::kConnectPlace;
    return QRect(button.x(), button.bottom() + 1 + kTimerGap, button.width(), kTimerHeight);
}

} // namespace

// Because whileWaiting runs processEvents, clicks and posted messages are handled inside the dial.
// Commands that reach RunSessionAction then find sessionBusy_ set and are refused.
platform::NetworkManagerRemoteAccess::Options CMorvexDlg::TunnelOptions() {
    platform::NetworkManagerRemoteAccess::Options options;
    // A dial waits for NetworkManager up to 45 s per protocol: the window keeps
    // repainting and answering meanwhile, and its disconnect button cancels.
    options.whileWaiting = [] { QCoreApplication::processEvents(); };
    return options;
}

// Several hooks (startWorkers, platformFamily, runAbout, runNodeList, runGameList) are checked for
// being empty before they are called. openInBrowser and the three factories are called without a
// check, so they must be set.
CMorvexDlg::Services CMorvexDlg::DefaultServices() {
    Services services;
    services.startWorkers = [](std::shared_ptr<app::WindowLink> link, core::NodeTable& table) {
        core::StartMainWindowWorkers(std::move(link), table);
    };
    services.platformFamily = [] { return platform::PlatformFamily(); };
    services.makeRemoteAccess = [] {
        return std::make_unique<platform::NetworkManagerRemoteAccess>(TunnelOptions());
    };
    services.makeAddressRenewal = [] {
        return std::make_unique<platform::NetworkManagerAddressRenewal>();
    };
    services.makeNotificationArea = [] { return std::make_unique<QtNotificationArea>(); };
    services.openInBrowser = [](const std::u16string& url) { OpenPage(url); };
    services.runNodeList = [](QWidget* parent, const app::MainWindowHandOver& account,
                              core::NodeTable& table) {
        return CDailogIPList::Run(parent, account, table);
    };
    services.runGameList = [](QWidget* parent, core::GameCatalogue& games) {
        return CGameList::Run(parent, games);
    };
    services.runAbout = [](QWidget* parent) {
        CAboutDlg box(parent);
        box.exec();
    };
    // The game row in ApplyMainSkin appears only when this environment variable is "1".
    services.showGameChoice = EnvironmentFlag("D7OVERE_DEV_GAME_LIST");
    return services;
}

// The session is built last, because it takes references to this window, the dialer and the
// address renewal. The constructor builds the controls but does not initialise them: OnInitDialog,
// called by DoModal, does that.
CMorvexDlg::CMorvexDlg(app::MainWindowHandOver handOver, QWidget* parent, Services services,
                       core::NodeTable& table, core::GameCatalogue& games,
                       core::ProcessSessionState& process)
    // A window of its own, not a dialog: a taskbar entry, and a window every
    // desktop minimises and restores (some refuse to minimise a dialog).
    : CSkinDialog(kTemplateId, parent, Qt::Window), handOver_(std::move(handOver)),
      services_(std::move(services)), table_(table), games_(games) {
    // DialogUnits converts the template's dialog units to pixels; the window cannot be resized.
    setFixedSize(DialogUnits::Size(462, 343));
    QFont dialogFont = font();
    dialogFont.setPixelSize(kDialogFontPixels);
    setFont(dialogFont);
    CreateControls();
    BuildWindowMenu();

    // link_ goes to the workers in OnInitDialog and carries SetControlText. timerLink_ is the link
    // WorkerLink hands out.
    link_ = std::make_shared<QtWindowLink>(this);
    timerLink_ = std::make_unique<PostedWindowLink>(this);
    dialer_ = std::make_unique<core::CRasMorvex>(services_.makeRemoteAccess());
    renewal_ = services_.makeAddressRenewal();
    notificationArea_ = services_.makeNotificationArea();
    tray_ = std::make_unique<CMorvexTray>(*notificationArea_);
    // The tray host went away with the window in it: the window comes back minimised.
    notificationArea_->onHostLost = [this] {
        if (!isVisible())
            showMinimized();
    };
    session_ = std::make_unique<core::ConnectionSession>(*this, *dialer_, *renewal_, handOver_,
                                                         table_, games_, process);
    // The destructor clears this registration only if it still points at this window.
    SetApplicationMainWindow(this);
}

// The meter stops before the hang-up. Disconnecting timerBox_ from this window after the hang-up
// removes the textChanged handler, so later text changes no longer touch the tray.
CMorvexDlg::~CMorvexDlg() {
    if (ApplicationMainWindow() == this)
        SetApplicationMainWindow(nullptr);
    // No command runs from here on, and the tunnel ends while every member
    // still exists: the hang-up lets the window's events run while
    // NetworkManager answers, and a timer tick still queued then reaches the
    // timer box, whose changes reach the tray.
    sessionBusy_ = true;
    session_->StopLatencyMeter();
    dialer_->HangUp();
    timerBox_->disconnect(this);
}

// Every control takes its numeric id as its object name, so Control() and the skin can find it.
// Each button's click reaches OnCommand with that id. ApplyMainSkin later moves several of these
// controls to fixed places.
void CMorvexDlg::CreateControls() {
    auto makeButton = [this](int id, const QRect& place) {
        auto* button = new CSkinButton(this);
        button->setObjectName(QString::number(id));
        button->setGeometry(place);
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        return button;
    };
    // Template order, which is also the tab order.
    connectButton_ = makeButton(kConnectButton, DialogUnits::Rect(331, 83, 42, 14));
    disconnectButton_ = makeButton(kDisconnectButton, DialogUnits::Rect(366, 111, 41, 14));
    // ApplyMainSkin puts this button exactly over the connect button.
    disconnectButton_->setEnabled(false);
    disconnectButton_->hide();

    // The node list view is never shown here; it exists to be found by its id.
    auto* nodeList = new QTableWidget(this);
    nodeList->setObjectName(QString::number(kNodeListView));
    nodeList->setGeometry(DialogUnits::Rect(225, 198, 188, 117));
    nodeList->hide();

    statusLine_ = MakeLabel(this, kStatusLine, DialogUnits::Rect(3, 322, 275, 16));
    statusLine_->setIndent(8);
    closeButton_ = makeButton(kCloseButton, DialogUnits::Rect(445, 1, 12, 11));
    minimiseButton_ = makeButton(kMinimiseButton, DialogUnits::Rect(424, 0, 11, 11));
    serviceLabel_ = MakeLabel(this, kServiceLabel, DialogUnits::Rect(57, 78, 94, 8));
    validityLabel_ = MakeLabel(this, kValidityLabel, DialogUnits::Rect(57, 88, 90, 8));
    progressText_ = MakeEdit(this, kProgressText, DialogUnits::Rect(169, 284, 280, 12));
    progressText_->hide();
    contactButton_ = makeButton(kContactButton, DialogUnits::Rect(336, 45, 57, 14));
    contactButton_->hide();
    balanceLabel_ = MakeLabel(this, kBalanceLabel, DialogUnits::Rect(60, 67, 71, 8));

    auto* progressBar = new QProgressBar(this);
    progressBar->setObjectName(QString::number(kProgressBar));
    progressBar->setGeometry(DialogUnits::Rect(174, 255, 275, 14));
    progressBar->setRange(0, 100); // the control's default; nobody sets another
    progressBar->hide();

    newsPlaceholder_ = new QGroupBox(this);
    newsPlaceholder_->setObjectName(QString::number(kNewsPlaceholder));
    newsPlaceholder_->setGeometry(DialogUnits::Rect(5, 103, 131, 166));
    newsPlaceholder_->hide();

    topUpButton_ = makeButton(kTopUpButton, DialogUnits::Rect(241, 27, 60, 14));
    helpButton_ = makeButton(kHelpButton, DialogUnits::Rect(317, 28, 50, 14));
    nodeCombo_ = MakeCombo(this, kNodeCombo, DialogUnits::Rect(223, 108, 127, 66));
    gameListButton_ = makeButton(kGameListButton, DialogUnits::Rect(356, 85, 60, 14));
    gameListButton_->hide();
    nodeListButton_ = makeButton(kNodeListButton, DialogUnits::Rect(356, 102, 59, 14));
    userCentreButton_ = makeButton(kUserCentreButton, DialogUnits::Rect(296, 6, 50, 14));
    // These two labels have no member pointer: they are reached only by id, through Control or
    // SetControlText.
    MakeLabel(this, kPublicAddressLabel, DialogUnits::Rect(243, 155, 89, 8))->hide();
    MakeLabel(this, kNodeChoiceLabel, DialogUnits::Rect(243, 169, 87, 8))->hide();
    gameCombo_ = MakeCombo(this, kGameCombo, DialogUnits::Rect(223, 89, 127, 66));
    gameCombo_->hide();
    timerBox_ = MakeEdit(this, kTimerBox, DialogUnits::Rect(194, 64, 43, 12));
    timerBox_->hide();
    button5_ = makeButton(kButton5, DialogUnits::Rect(273, 130, 50, 14));
    button5_->hide();
    button6_ = makeButton(kButton6, DialogUnits::Rect(335, 134, 50, 14));
    button6_->hide();
    // OnNodeComboChosen reads the chosen name through nodeComboControl_.
    nodeComboControl_ = std::make_unique<QtComboBoxControl>(*nodeCombo_);
    gameComboControl_ = std::make_unique<QtComboBoxControl>(*gameCombo_);

    // QComboBox::activated fires only on a user's choice, so the setCurrentIndex in OnInitDialog
    // does not call SetChosenNode.
    connect(nodeCombo_, &QComboBox::activated, this, [this] { OnNodeComboChosen(); });

    timerBox_->setReadOnly(true);
    timerBox_->setFocusPolicy(Qt::NoFocus);
    timerBox_->setAlignment(Qt::AlignCenter);
    timerBox_->setFrame(false);
    timerBox_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none;"
                                            " color: #1e2b3a; font-size: 15px; }"));
    // Each tick of the timer also reaches the tray's tip.
    connect(timerBox_, &QLineEdit::textChanged, this, [this] {
        // In every other state the tip comes from ShowTunnelState or ShowRedialCountdown.
        if (tunnelState_ == core::TunnelState::Connected)
            tray_->SetTip(TrayTip());
    });
    // The note has a text object name rather than a number, so no id-based helper reaches it; only
    // ShowTunnelNote sets it.
    tunnelNote_ = new QLabel(this);
    tunnelNote_->setObjectName(QStringLiteral("tunnelNote"));
    tunnelNote_->setAlignment(Qt::AlignCenter);
    tunnelNote_->setTextFormat(Qt::PlainText);
    tunnelNote_->setStyleSheet(QStringLiteral("color: #c0392b; font-size: 13px;"));
    tunnelNote_->hide();
    latencyView_ = new TunnelLatencyView(this);
    latencyView_->hide();
}

// Each action stores its command number and triggers OnSysCommand. The About item and its
// separator appear only when aboutMenuText is not empty.
void CMorvexDlg::BuildWindowMenu() {
    windowMenu_ = new QMenu(this);
    windowMenu_->setObjectName(QStringLiteral("windowMenu"));
    auto add = [this](const QString& text, unsigned command) {
        QAction* action = windowMenu_->addAction(text);
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { OnSysCommand(command); });
    };
    add(QStringLiteral("最小化(&N)"), kMinimiseCommand);
    add(QStringLiteral("关闭(&C)"), kCloseCommand);
    if (!services_.aboutMenuText.empty()) {
        windowMenu_->addSeparator();
        add(ToQt(services_.aboutMenuText), kAboutCommand);
    }
    // Alt+Space opens the same menu at the window's top-left corner.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(shortcut, &QShortcut::activated, this,
            [this] { ShowWindowMenu(mapToGlobal(QPoint(0, 0))); });
}

void CMorvexDlg::ShowWindowMenu(const QPoint& globalPosition) {
    windowMenu_->popup(globalPosition);
}

void CMorvexDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Any right click that no child control takes opens the window menu at the pointer.
    ShowWindowMenu(event->globalPos());
}

// If CheckPlatform rejects the family, everything after the icon is skipped and initialised_ stays
// false. DoModal still shows the window and runs its loop.
void CMorvexDlg::OnInitDialog() {
    // The workers come first, before anything of the window is set up.
    if (services_.startWorkers)
        services_.startWorkers(link_, table_);
    setWindowIcon(ProgramIcon());
    const int family =
        services_.platformFamily ? services_.platformFamily() : app::kSupportedPlatformFamily;
    if (!app::CheckPlatform(family))
        return;
    ResetMainUi();
    ShowAccountInfo(handOver_.validityText);
    setWindowTitle(ToQt(kWindowTitle));
    SetStatusText(kLoggedIn);
    // A prompt of the restore step shows over the window, not on an empty screen.
    show();
    // This is decided from whether the recent-state file exists at this point, before
    // RestoreRecentState runs. It also needs the game-choice service code.
    const bool asksForGame = !platform::FileExists(app::RecentStateFile()) &&
                             handOver_.serviceCode == core::kGameChoiceServiceCode;
    core::RestoreRecentState(*this, table_);
    // The prompt asked for a game: the game list follows it, once the window runs.
    if (asksForGame)
        QMetaObject::invokeMethod(
            this, [this] { RunSessionAction([this] { session_->ChooseGame(); }); },
            Qt::QueuedConnection);
    // The remembered node is the one connect dials: the combo shows it, also when
    // the workers listed their nodes in front of it already.
    if (table_.choiceMode == core::LastNodeChoice)
        for (int item = 0; item < nodeCombo_->count(); ++item)
            if (nodeCombo_->itemText(item) == ToQt(table_.lastNode().name)) {
                nodeCombo_->setCurrentIndex(item);
                break;
            }
    SetControlText(kNodeChoiceLabel, kAutomaticChoice);
    if (app::ReadSettingInt(app::kInformationSection, kShortcutKey, 0) == 0) {
        // Written first: a failed attempt is not repeated at the next start.
        app::WriteSetting(app::kInformationSection, kShortcutKey, u"1");
        // The shortcut points at the program and starts in the program's folder (see
        // CreateDesktopShortcut).
        CreateDesktopShortcut(app::ProgramPath(), kShortcutLinkName);
    }
    core::LoadGameCatalogue(core::kGameCatalogueMainWindowMessage, games_);
    // initialised_ is set only at the end of a full run.
    initialised_ = true;
}

// Any result other than IDOK, including a result that done never set, comes back as IDCANCEL.
int CMorvexDlg::DoModal() {
    OnInitDialog();
    show();
    // QDialog::exec would end when the window hides (after connecting); this
    // loop ends only with `done`.
    QEventLoop loop;
    // done() exits this loop through modalLoop_. The pointer is cleared afterwards, so a later
    // done does not reach a loop that no longer exists.
    modalLoop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    return result() == app::IDOK ? app::IDOK : app::IDCANCEL;
}

void CMorvexDlg::done(int result) {
    // The base done runs first, so result() holds the value before the loop ends and DoModal reads
    // it.
    CSkinDialog::done(result);
    if (modalLoop_ != nullptr)
        modalLoop_->exit();
}

// The skin comes first, then the session's reset and then the news panel, which takes its place
// from newsPlaceholder_.
void CMorvexDlg::ResetMainUi() {
    ApplyMainSkin();
    session_->ResetForStart();
    CreateNewsPanel();
}

void CMorvexDlg::ApplyMainSkin() {
    LoadSkin(kSkinFile, kSkinSection);
    // Each button is paired with the key under which the skin file names its pictures.
    const std::pair<CSkinButton*, std::u16string_view> buttons[] = {
        {closeButton_, u"IDC_BUTTON_CLOSE"},
        {minimiseButton_, u"IDC_BUTTON_MINIZE"},
        {disconnectButton_, u"IDC_BUTTON_DISCONN"},
        {connectButton_, u"IDC_BUTTON_CONNECT"},
        {contactButton_, u"IDC_BUTTON_BACK"},
        {topUpButton_, u"IDC_BUTTON_CZ"},
        {helpButton_, u"IDC_BUTTON_HELP"},
        {userCentreButton_, u"IDC_BUTTON_USERCENTER"},
        {gameListButton_, u"IDC_BUTTON_GAMELIST"},
        {nodeListButton_, u"IDC_BUTTON_IPLIST"},
        {button5_, u"IDC_BUTTON5"},
        {button6_, u"IDC_BUTTON6"},
    };
    for (const auto& [button, key] : buttons)
        ApplyButtonSkin(*button, key, kSkinFile, kSkinSection);

    // The game row starts hidden and disabled; ShowGameChoice brings it back when the service asks
    // for it.
    gameListButton_->setEnabled(false);
    gameListButton_->hide();
    button5_->setEnabled(false);
    button5_->hide();
    gameCombo_->setEnabled(false);
    gameCombo_->hide();
    // The combo keeps its x, y and width from kNodeComboPlace but only kComboFieldHeight of
    // height.
    nodeCombo_->setGeometry(kNodeComboPlace.x(), kNodeComboPlace.y(), kNodeComboPlace.width(),
                            kComboFieldHeight);
    nodeListButton_->setGeometry(kNodeListButtonPlace);
    connectButton_->setGeometry(kConnectPlace);
    // Connect and disconnect share one place, and so does the row under them.
    disconnectButton_->setGeometry(kConnectPlace);
    tunnelNote_->setGeometry(UnderConnect());
    PlaceTimerRow();

    if (services_.showGameChoice)
        ShowGameChoice();
}

// Example: with the meter showing, rowWidth is 332, so left is the connect button's centre x + 1 -
// 166. If that centre is 600, the timer spans 435 to 506 and the meter starts at 435 + 72 + 8 =
// 515 and is 252 px wide.
void CMorvexDlg::PlaceTimerRow() {
    const QRect row = UnderConnect();
    // isVisibleTo(this) reads the meter's own shown flag relative to the window, so the layout is
    // right even while the window itself is hidden.
    if (!latencyView_->isVisibleTo(this)) {
        timerBox_->setGeometry(row);
        return;
    }
    const int top = row.top();
    const int rowWidth = kTimerBesideMeterWidth + kMeterGap + kMeterWidth;
    const int left = kConnectPlace.center().x() + 1 - rowWidth / 2;
    timerBox_->setGeometry(left, top, kTimerBesideMeterWidth, kTimerHeight);
    latencyView_->setGeometry(left + kTimerBesideMeterWidth + kMeterGap, top, kMeterWidth,
                              kTimerHeight);
}

// The game combo is centred vertically on the game list button. Its caption is made only once,
// found by its object name on later calls, and placed in pixels rather than dialog units.
void CMorvexDlg::ShowGameChoice() {
    const QRect button = gameListButton_->geometry();
    const int top = button.center().y() - kComboFieldHeight / 2;
    gameCombo_->setGeometry(kNodeComboPlace.x(), top, kNodeComboPlace.width(), kComboFieldHeight);
    gameCombo_->setEnabled(true);
    gameCombo_->show();
    gameListButton_->setEnabled(true);
    gameListButton_->show();
    // The skin names only the node row; this row gets its caption here.
    if (findChild<QLabel*>(QStringLiteral("gameCaption")) == nullptr) {
        auto* caption = new QLabel(QStringLiteral("加速游戏"), this);
        caption->setObjectName(QStringLiteral("gameCaption"));
        caption->setGeometry(262, top, 100, kComboFieldHeight);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setStyleSheet(QStringLiteral("color: #1e2b3a; font-size: 13px;"));
        caption->show();
    }
}

void CMorvexDlg::ShowAccountInfo(std::u16string_view validityText) {
    // A non-zero expired flag swaps in the coloured label before the texts are set, so the
    // validity text shows in red.
    if (handOver_.expired != 0)
        AttachAccountLabel();
    validityLabel_->setText(ToQt(validityText));
    serviceLabel_->setText(ToQt(handOver_.serviceText));
    balanceLabel_->setText(ToQt(handOver_.balanceText));
    progressText_->setText(ToQt(kReadingIpList));
    // Pumping here lets the texts paint before the slower start-up steps that follow.
    PumpPendingMessages();
}

// The early return makes repeated calls do nothing.
void CMorvexDlg::AttachAccountLabel() {
    if (accountLabel_ != nullptr)
        return;
    // The colour label takes the place of the plain one, under its id.
    accountLabel_ = new CColorStatic(this);
    accountLabel_->setGeometry(validityLabel_->geometry());
    accountLabel_->setText(validityLabel_->text());
    accountLabel_->SetTextColour(kExpiredColour);
    accountLabel_->stackUnder(validityLabel_);
    accountLabel_->show();
    // After the plain label is deleted, the colour label takes its pointer and numeric object
    // name, so Control(kValidityLabel) and later setText calls reach it.
    delete validityLabel_;
    validityLabel_ = accountLabel_;
    validityLabel_->setObjectName(QString::number(kValidityLabel));
}

void CMorvexDlg::CreateDesktopShortcut(std::u16string_view targetPath,
                                       std::u16string_view linkName) {
    // All paths go over as UTF-8; the shortcut's working folder is the program's folder.
    platform::WriteDesktopShortcut(platform::DesktopFolder(), platform::ToUtf8(linkName),
                                   platform::ToUtf8(targetPath),
                                   platform::ToUtf8(app::ProgramDir()));
}

// Returns false without running the action when a command is already running. The Reset guard
// clears the flag when the scope ends, also if the action throws, so one refused or failed command
// never blocks the next.
bool CMorvexDlg::RunSessionAction(const std::function<void()>& action) {
    if (sessionBusy_)
        return false;
    sessionBusy_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{sessionBusy_};
    action();
    return true;
}

void CMorvexDlg::OnCommand(int id) {
    switch (id) {
    case kCloseButton:
        OnClose();
        break;
    case kMinimiseButton:
        showMinimized();
        break;
    case kConnectButton:
        RunSessionAction([this] { session_->ToggleConnection(); });
        break;
    case kDisconnectButton:
        // During a dial this click is handled from inside the dial's own event processing.
        // CancelDial goes straight to the session, and the following RunSessionAction is refused.
        // DisconnectAndRenew runs only when no command is running.
        if (sessionBusy_)
            session_->CancelDial(); // a dial in progress
        RunSessionAction([this] { session_->DisconnectAndRenew(); });
        break;
    case kTopUpButton:
        services_.openInBrowser(app::MemberCentreUrl());
        break;
    case kHelpButton:
        services_.openInBrowser(app::TechCentreUrl());
        break;
    case kContactButton:
        services_.openInBrowser(app::ContactPageUrl());
        break;
    case kGameListButton:
        RunSessionAction([this] { session_->ChooseGame(); });
        break;
    case kNodeListButton:
        RunSessionAction([this] { session_->ChooseNodeFromList(); });
        break;
    case kConnectCommand:
        RunSessionAction([this] { session_->ConnectSelectedNode(); });
        break;
    case kDisconnectCommand:
        RunSessionAction([this] { session_->Disconnect(); });
        break;
    case CMorvexTray::kDisconnect:
        if (sessionBusy_)
            session_->CancelDial(); // a dial in progress
        // The hang-up's report says so in a balloon, even with the window open.
        trayDisconnectAsked_ = true;
        RunSessionAction([this] { session_->Disconnect(); });
        trayDisconnectAsked_ = false;
        break;
    case CMorvexTray::kShowWindow:
        Reveal();
        break;
    case CMorvexTray::kHideWindow:
        PutAway();
        break;
    case CMorvexTray::kExit:
        OnClose();
        break;
    default: // 1054, 1065, 1066 and the rest: nothing
        break;
    }
}

void CMorvexDlg::OnSysCommand(unsigned command) {
    // The low four bits are masked off, so for example kCloseCommand | 0x3 still closes. Only
    // these three commands do anything.
    switch (command & 0xFFF0) {
    case kAboutCommand:
        if (services_.runAbout)
            services_.runAbout(this);
        break;
    case kMinimiseCommand:
        showMinimized();
        break;
    case kCloseCommand:
        // Unlike the close button and the tray's exit, this goes through Qt's close() rather than
        // OnClose.
        close();
        break;
    default:
        break;
    }
}

// The remembered state is saved before done ends DoModal's loop with IDOK.
void CMorvexDlg::OnClose() {
    core::SaveRecentState(*this, table_);
    done(app::IDOK);
}

void CMorvexDlg::OnNodeComboChosen() {
    // A name the table does not know gives a negative index and is ignored.
    const int index = table_.FindNodeByName(nodeComboControl_->Text());
    if (index >= 0)
        session_->SetChosenNode(index);
}

std::intptr_t CMorvexDlg::OnWindowMessage(unsigned message, std::intptr_t wParam,
                                          std::intptr_t lParam) {
    // The survey, dial tick and latency messages are handled at once, even while a command runs.
    if (message == app::WM_SURVEY_DONE) {
        session_->OnPublicAddressReady(lParam);
        return 0;
    }
    if (message == core::kWmDialTick) {
        // Comes while the dial's command runs: it only updates the status line.
        session_->OnDialTick(wParam, lParam);
        return 0;
    }
    if (message == core::kWmTunnelLatency) {
        // A new sample: only the meter repaints.
        session_->OnTunnelLatency(lParam);
        return 0;
    }
    if (message == core::kWmTunnelEvent) {
        if (sessionBusy_) {
            // A redial falling due while a command runs (a list window is
            // open, say) waits for the command to end.
            QTimer::singleShot(200, this, [this, message, wParam, lParam] {
                OnWindowMessage(message, wParam, lParam);
            });
            return 0;
        }
        // Capturing by reference is enough, because the action runs before this call returns.
        RunSessionAction([&] { session_->OnTunnelEvent(wParam, lParam); });
        return 0;
    }
    return CSkinDialog::OnWindowMessage(message, wParam, lParam);
}

void CMorvexDlg::OnTrayCommand(int command) {
    OnCommand(command);
}

void CMorvexDlg::BringToForeground() {
    // A hidden window (in the tray, say) stays hidden; Reveal is what shows it.
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

// The optional always holds a value here.
std::optional<bool> CMorvexDlg::WindowInView() const {
    // Wayland does not tell a client that its window was minimised: a window
    // that is not the active one counts as out of view, so a click shows it.
    return isVisible() && !isMinimized() && IsActiveWindow(*this);
}

void CMorvexDlg::Reveal() {
    // The position saved by PutAway is restored only for a window that is not visible.
    if (!isVisible() && placeBeforeTray_)
        move(*placeBeforeTray_);
    BringToFront(*this);
}

void CMorvexDlg::PutAway() {
    // Hidden with no icon to bring it back, the window (and the tunnel's only
    // off switch) would be lost until the process is killed.
    const bool trayReaches =
        tray_->showing() || (!tray_->installed() && notificationArea_->HostAvailable());
    if (!trayReaches) {
        showMinimized();
        return;
    }
    // Only a visible window's position is saved, so calling PutAway again while hidden keeps the
    // first position.
    if (isVisible())
        placeBeforeTray_ = pos();
    inTray_ = true;
    hide();
}

void CMorvexDlg::showEvent(QShowEvent* event) {
    CSkinDialog::showEvent(event);
    // Any show, whether Reveal, a desktop restore or showMinimized, ends the tray state. A click
    // on the icon then hides the window.
    inTray_ = false;
    tray_->SetDefaultCommand(CMorvexTray::kHideWindow, false);
    // The news panel was let go while the window was out of view.
    if (newsWanted_ && newsPanel_.isNull())
        CreateNewsPanel();
}

void CMorvexDlg::hideEvent(QHideEvent* event) {
    CSkinDialog::hideEvent(event);
    // Minimised (or a minimise the desktop refused), or mapped anew to come
    // to the front: the window is still the user's, news panel and all.
    if (!inTray_)
        return;
    // Only a hide into the tray makes a click on the icon show the window.
    tray_->SetDefaultCommand(CMorvexTray::kShowWindow, false);
    // Nobody sees the news while the window sits in the tray: its web engine
    // page is let go and made again when the window shows.
    delete newsPanel_.data();
}

// Example: connected with a node name and timer text, the second line is the name, two spaces,
// then the timer; with no name, only the timer. A meter line is added while a measurement runs.
// When redialling, a countdown greater than 0 picks the countdown text, and 0 picks the plain
// redial text.
QString CMorvexDlg::TrayTip() const {
    const QString node = ToQt(tunnelNode_);
    switch (tunnelState_) {
    case core::TunnelState::Connected: {
        QString tip = QStringLiteral("已连接服务器\n%1")
                          .arg(node.isEmpty() ? timerBox_->text()
                                              : node + QStringLiteral("  ") + timerBox_->text());
        if (latencyView_->reading().measuring)
            tip += QStringLiteral("\n") + latencyView_->trayLine();
        return tip;
    }
    case core::TunnelState::Connecting:
        return QStringLiteral("正在连接...\n%1").arg(node);
    case core::TunnelState::Dropped:
        return QStringLiteral("连接已断开\n%1").arg(node);
    case core::TunnelState::Redialling:
        if (redialSecondsLeft_ > 0)
            return QStringLiteral("连接已断开，%1秒后重新连接\n%2").arg(redialSecondsLeft_).arg(node);
        return QStringLiteral("正在重新连接\n%1").arg(node);
    case core::TunnelState::Disconnected:
        break;
    }
    return QStringLiteral("连接断开");
}

// An empty name keeps the node already shown, except on Disconnected, which stores the empty name.
// Balloons only mark changes: a first drop, a reconnect after a drop or redial, and a disconnect
// from another state when asked from the tray or while the window is hidden. Connecting to
// Connected shows none.
void CMorvexDlg::ShowTunnelState(core::TunnelState state, std::u16string_view nodeName) {
    using core::TunnelState;
    const TunnelState before = tunnelState_;
    tunnelState_ = state;
    // Leaving the redial state clears the countdown, so the tip and the note never show old
    // seconds.
    if (state != TunnelState::Redialling)
        redialSecondsLeft_ = 0;
    if (!nodeName.empty() || state == TunnelState::Disconnected)
        tunnelNode_ = nodeName;
    tray_->SetTunnelState(state);
    tray_->SetTip(TrayTip());
    ShowTunnelNote();

    const QString title = QStringLiteral("D7overe");
    const QString node = ToQt(tunnelNode_);
    if (state == TunnelState::Dropped && before != TunnelState::Dropped) {
        tray_->ShowBalloon(title, QStringLiteral("连接已断开：%1").arg(node), kBalloonWarning,
                           kStateBalloonSeconds);
    } else if (state == TunnelState::Connected &&
               (before == TunnelState::Dropped || before == TunnelState::Redialling)) {
        tray_->ShowBalloon(title, QStringLiteral("已重新连接：%1").arg(node), kBalloonInformation,
                           kStateBalloonSeconds);
    } else if (state == TunnelState::Disconnected && before != TunnelState::Disconnected &&
               (trayDisconnectAsked_ || !isVisible())) {
        tray_->ShowBalloon(title, QStringLiteral("已断开连接"), kBalloonInformation,
                           kStateBalloonSeconds);
    }
}

// The state stays as it is; only the tip and the note move to the new count.
void CMorvexDlg::ShowRedialCountdown(int secondsLeft) {
    redialSecondsLeft_ = secondsLeft;
    tray_->SetTip(TrayTip());
    ShowTunnelNote();
}

void CMorvexDlg::ShowTunnelLatency(const core::TunnelLatencyReading& reading) {
    latencyView_->Show(reading);
    // The meter shows only while connected and measuring. PlaceTimerRow follows because the
    // timer's place depends on whether the meter shows.
    latencyView_->setVisible(tunnelState_ == core::TunnelState::Connected && reading.measuring);
    PlaceTimerRow();
    if (tunnelState_ == core::TunnelState::Connected)
        tray_->SetTip(TrayTip());
}

// Only Dropped and Redialling give a note. Connected, Connecting and Disconnected leave it empty,
// and an empty note hides the label.
void CMorvexDlg::ShowTunnelNote() {
    using core::TunnelState;
    timerBox_->setVisible(tunnelState_ == TunnelState::Connected);
    latencyView_->setVisible(tunnelState_ == TunnelState::Connected &&
                             latencyView_->reading().measuring);
    PlaceTimerRow();
    QString note;
    if (tunnelState_ == TunnelState::Dropped)
        note = QStringLiteral("连接已断开");
    else if (tunnelState_ == TunnelState::Redialling && redialSecondsLeft_ > 0)
        note = QStringLiteral("%1秒后重新连接").arg(redialSecondsLeft_);
    else if (tunnelState_ == TunnelState::Redialling)
        note = QStringLiteral("正在重新连接...");
    tunnelNote_->setText(note);
    tunnelNote_->setVisible(!note.isEmpty());
}

// Finds a child whose object name is the decimal id, or returns null; the helpers below then do
// nothing.
QWidget* CMorvexDlg::Control(int controlId) const {
    return findChild<QWidget*>(QString::number(controlId));
}

void CMorvexDlg::EnableControl(int controlId, bool enable) {
    if (QWidget* control = Control(controlId))
        control->setEnabled(enable);
}

void CMorvexDlg::SetControlTip(int controlId, std::u16string_view tip) {
    if (QWidget* control = Control(controlId))
        control->setToolTip(ToQt(tip));
}

void CMorvexDlg::ShowControl(int controlId, bool show) {
    if (QWidget* control = Control(controlId))
        control->setVisible(show);
}

void CMorvexDlg::MinimiseControl(int controlId) {
    // A minimised child control no longer shows.
    if (QWidget* control = Control(controlId))
        control->hide();
}

void CMorvexDlg::SetControlText(int controlId, std::u16string_view text) {
    // Goes through link_, the same link the workers were given.
    link_->SetControlText(controlId, text);
}

void CMorvexDlg::SetStatusText(std::u16string_view text) {
    // The repaint is requested before the text changes, and the pump lets the new status paint
    // even in the middle of a long command.
    update();
    statusLine_->setText(ToQt(text));
    PumpPendingMessages();
}

void CMorvexDlg::HideWindow() {
    PutAway();
}

void CMorvexDlg::RedrawAndPump() {
    update();
    PumpPendingMessages();
}

// Any existing panel is deleted first, so at most one exists. newsWanted_ records that one should
// exist, so showEvent can rebuild it after time in the tray.
void CMorvexDlg::CreateNewsPanel() {
    const QRect place = newsPlaceholder_->geometry();
    delete newsPanel_.data();
    newsWanted_ = true;
    // Out of view (in the tray): made when the window shows again.
    if (!isVisible())
        return;
    auto* panel = new CHtmlWeb(this);
    panel->setGeometry(place);
    panel->show();
    newsPanel_ = panel;
    panel->NavigateNews(u"");
}

core::NodeListOutcome CMorvexDlg::RunNodeListWindow() {
    // With no hook the default outcome comes back and no window opens.
    if (!services_.runNodeList)
        return {};
    return services_.runNodeList(this, handOver_, table_);
}

std::optional<std::u16string> CMorvexDlg::RunGameListWindow() {
    // With no hook, nullopt means no game was chosen.
    if (!services_.runGameList)
        return std::nullopt;
    return services_.runGameList(this, games_);
}

void CMorvexDlg::InstallTrayIcon(const core::TrayIconRequest& request) {
    // The tray gets the window's own icon and the request's message, tip, visibility and balloon
    // settings.
    tray_->Install(nullptr, request.callbackMessage, ToQt(request.tip), windowIcon(),
                   static_cast<unsigned>(request.iconId), request.hidden, ToQt(request.balloonText),
                   ToQt(request.balloonTitle), request.balloonIconFlags,
                   request.balloonTimeoutSeconds);
    // The window went out of view counting on this icon; without it, it stays in reach.
    if (!tray_->showing() && !isVisible())
        showMinimized();
}

app::WindowLink& CMorvexDlg::WorkerLink() {
    // Workers get the posted link, not link_.
    return *timerLink_;
}

} // namespace ui
