/*
 * Keeps one notification-area icon in step with a NotificationArea and turns the area's mouse
 * callbacks into commands for a TrayCommandTarget. Install stores the icon's record and adds it;
 * rebuilt and work-area callbacks add that record again through AddAgain, gated by the installed,
 * hidden and pending flags. Menus are built from a fixed table whose actions carry command ids as
 * data. A host menu, when the area takes one, is refilled before each showing and its choices are
 * posted; otherwise a right click opens a fresh menu here.
 */
#include "ui/CSystemTray.h"

#include <QCursor>
#include <QMenu>

namespace ui {
namespace {
// Not owned; stays nullptr until the main window registers itself.
TrayCommandTarget* applicationMainWindow = nullptr;

// The menu's items: the commands and the texts the resource carries until the
// tray fills in its own.
struct MenuItem {
    int command; // 0: separator
    const char* placeholder;
};
// Table order is also the position order used when the default is chosen by position, with the
// separator counting as a position.
constexpr MenuItem kMenuItems[] = {{32779, "111"}, {32780, "222"}, {0, ""}, {32776, "3333"}};
} // namespace

void SetApplicationMainWindow(TrayCommandTarget* target) {
    applicationMainWindow = target;
}
TrayCommandTarget* ApplicationMainWindow() {
    return applicationMainWindow;
}

CSystemTray::CSystemTray(NotificationArea& area) : area_(area) {
    // Forwards with the tray's own iconId_, so area clicks always pass the id check in
    // OnIconEvent.
    area_.onMouse = [this](unsigned mouseMessage) { OnIconEvent(iconId_, mouseMessage); };
    area_.onRebuilt = [this] { OnTaskbarCreated(); };
    area_.onWorkAreaChanged = [this] { OnWorkAreaChanged(); };
}

CSystemTray::~CSystemTray() {
    // Cleared first so that no AddAgain reached during teardown adds the icon again.
    showPending_ = false;
    if (hostMenu_)
        area_.AttachMenu(nullptr);
    if (enabled_ && !removed_ && area_.Remove())
        hidden_ = removed_ = true;
    // Cleared so that the area, which outlives the tray, never calls back into a destroyed object.
    area_.onMouse = nullptr;
    area_.onRebuilt = nullptr;
    area_.onWorkAreaChanged = nullptr;
}

int CSystemTray::Install(QObject*, unsigned, const QString& tip, const QIcon& icon, unsigned iconId,
                         bool hidden, const QString& balloonText, const QString& balloonTitle,
                         unsigned balloonIconFlags, unsigned balloonTimeoutSeconds) {
    // Notifications always reach the tray itself, whatever owner is named: the
    // callback message is the tray's own business.
    enabled_ = true;
    installed_ = true;
    // Resetting the record drops any balloon or tip left from an earlier Install.
    record_ = NotificationIcon{};
    iconId_ = iconId;
    record_.icon = icon;
    // Cut to leave room for a terminator: a 200-character tip keeps its first 127 characters.
    record_.tip = tip.left(kTipCapacity - 1);
    if (stateCapable_ && !balloonText.isEmpty()) {
        record_.balloonText = balloonText.left(kBalloonTextCapacity - 1);
        record_.balloonTitle = balloonTitle.left(kBalloonTitleCapacity - 1);
        // Seconds to milliseconds: 10 becomes 10000.
        record_.balloonTimeoutMs = static_cast<int>(balloonTimeoutSeconds) * 1000;
        record_.balloonIconFlags = balloonIconFlags;
    }
    hidden_ = hidden;
    AttachHostMenu();
    int result = 1;
    if (!hidden_) {
        bool added = area_.Add(record_);
        // On failure all three flags are set, so showing() reports false.
        removed_ = hidden_ = showPending_ = !added;
        result = added ? 1 : 0;
    }
    // Adding the icon again later must not repeat the balloon.
    record_.balloonText.clear();
    return result;
}

void CSystemTray::AddAgain() {
    // A tray host that appears, or a work area that changes, before the icon
    // was installed must not bring up an empty icon.
    if (!installed_ || !showPending_ || hidden_)
        return;
    bool added = area_.Add(record_);
    // A refused add leaves the icon hidden and pending; only success clears removed_.
    hidden_ = showPending_ = !added;
    if (added)
        removed_ = false;
}

void CSystemTray::SetTip(const QString& tip) {
    if (!installed_)
        return;
    // Stored even when the icon is not showing, so the next Add carries the new tip.
    record_.tip = tip.left(kTipCapacity - 1);
    if (showing())
        area_.Update(record_);
}

void CSystemTray::ShowBalloon(const QString& title, const QString& text, unsigned iconFlags,
                              unsigned timeoutSeconds) {
    if (!showing() || !stateCapable_)
        return;
    // Works on a copy, so record_ keeps its empty balloon text.
    NotificationIcon announced = record_;
    announced.balloonText = text.left(kBalloonTextCapacity - 1);
    announced.balloonTitle = title.left(kBalloonTitleCapacity - 1);
    announced.balloonIconFlags = iconFlags;
    announced.balloonTimeoutMs = static_cast<int>(timeoutSeconds) * 1000;
    area_.Update(announced);
}

void CSystemTray::OnTaskbarCreated() {
    showPending_ = true;
    AddAgain();
}

void CSystemTray::OnWorkAreaChanged() {
    // A hidden icon stays unpending, and AddAgain then returns at once.
    showPending_ = !hidden_;
    AddAgain();
}

TrayCommandTarget* CSystemTray::Target() const {
    return target_ != nullptr ? target_ : ApplicationMainWindow();
}

std::unique_ptr<QMenu> CSystemTray::LoadMenu() {
    auto menu = std::make_unique<QMenu>();
    FillMenu(*menu);
    return menu;
}

void CSystemTray::FillMenu(QMenu& menu) {
    for (const MenuItem& item : kMenuItems) {
        if (item.command == 0) {
            menu.addSeparator();
            continue;
        }
        // The table's placeholder text, read as Latin-1; data holds the command id that
        // FindCommand and the click handlers read back.
        QAction* action = menu.addAction(QString::fromLatin1(item.placeholder));
        action->setData(item.command);
    }
}

void CSystemTray::AttachHostMenu() {
    if (hostMenu_)
        return;
    auto menu = std::make_unique<QMenu>();
    // When the area refuses, the new menu is freed here and hostMenu_ stays null, so right clicks
    // fall back to OnIconEvent's own menu.
    if (!area_.AttachMenu(menu.get()))
        return;
    hostMenu_ = std::move(menu);
    // The host draws the menu at the icon; what is chosen comes back here.
    connect(hostMenu_.get(), &QMenu::triggered, this, [this](QAction* chosen) {
        const int command = chosen->data().toInt();
        // Items without a command id read as 0 and send nothing.
        if (command == 0)
            return;
        // Posted: the host's call returns before the command runs.
        PostCommand(command);
    });
    // Refilling just before each showing lets PrepareMenu work on current state.
    connect(hostMenu_.get(), &QMenu::aboutToShow, this, [this] { RefreshHostMenu(); });
    RefreshHostMenu();
}

void CSystemTray::PostCommand(int command) {
    QMetaObject::invokeMethod(
        this,
        [this, command] {
            // The target is looked up when the call runs, not when it was posted; with none the
            // command is dropped.
            if (TrayCommandTarget* current = Target())
                current->OnTrayCommand(command);
        },
        Qt::QueuedConnection);
}

void CSystemTray::RefreshHostMenu() {
    if (!hostMenu_)
        return;
    hostMenu_->clear();
    FillMenu(*hostMenu_);
    // The default is set before PrepareMenu, so an override sees it.
    ApplyDefault(*hostMenu_);
    PrepareMenu(*hostMenu_);
}

QAction* CSystemTray::FindCommand(QMenu& menu, int command) {
    for (QAction* action : menu.actions())
        if (!action->isSeparator() && action->data().toInt() == command)
            return action;
    return nullptr;
}

void CSystemTray::ApplyDefault(QMenu& menu) const {
    QAction* action = nullptr;
    // By position, separators count: with the four-entry table, position 2 is the separator and
    // position 4 or more gives no default; a null action clears the menu's default.
    if (defaultByPosition_) {
        QList<QAction*> actions = menu.actions();
        if (defaultCommand_ < static_cast<unsigned>(actions.size()))
            action = actions[static_cast<int>(defaultCommand_)];
    } else {
        action = FindCommand(menu, static_cast<int>(defaultCommand_));
    }
    menu.setDefaultAction(action);
}

int CSystemTray::SetDefaultCommand(unsigned item, bool byPosition) {
    // An unchanged default skips rebuilding the host menu; the result is 1 in every case.
    if (item == defaultCommand_ && byPosition == defaultByPosition_)
        return 1;
    defaultCommand_ = item;
    defaultByPosition_ = byPosition;
    RefreshHostMenu();
    return 1;
}

int CSystemTray::OnIconEvent(unsigned iconId, unsigned mouseMessage) {
    if (iconId != iconId_)
        return 0;
    TrayCommandTarget* target = Target();
    if (target == nullptr)
        return 0;
    // Only the low 16 bits name the mouse event.
    switch (mouseMessage & 0xFFFF) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Asked before the window is brought forward: whether it was the
        // active window decides between showing and hiding it.
        const int command = LeftClickCommand(*target);
        target->BringToForeground();
        if (command == 0)
            return 0;
        // Posted: the command runs after this click has been handled.
        PostCommand(command);
        break;
    }
    case WM_RBUTTONUP: {
        // The host shows the menu it was handed.
        if (hostMenu_)
            break;
        // A fresh menu per click, so PrepareMenu sees current state each time.
        std::unique_ptr<QMenu> menu = LoadMenu();
        ApplyDefault(*menu);
        PrepareMenu(*menu);
        target->BringToForeground();
        // Blocks until an item is chosen or the menu is dismissed; the command then runs directly,
        // not posted.
        QAction* chosen = TrackMenu(*menu, QCursor::pos());
        if (chosen != nullptr && chosen->data().toInt() != 0)
            target->OnTrayCommand(chosen->data().toInt());
        break;
    }
    default:
        break;
    }
    return 1;
}

int CSystemTray::LeftClickCommand(const TrayCommandTarget&) {
    if (!defaultByPosition_)
        return static_cast<int>(defaultCommand_);
    std::unique_ptr<QMenu> menu = LoadMenu();
    QList<QAction*> actions = menu->actions();
    // Position beyond the menu: no command. A separator position also yields 0, as its data is
    // empty.
    if (defaultCommand_ >= static_cast<unsigned>(actions.size()))
        return 0;
    return actions[static_cast<int>(defaultCommand_)]->data().toInt();
}

void CSystemTray::PrepareMenu(QMenu&) {}

QAction* CSystemTray::TrackMenu(QMenu& menu, const QPoint& position) {
    // Returns nullptr when the menu is dismissed without a choice.
    return menu.exec(position);
}

} // namespace ui
