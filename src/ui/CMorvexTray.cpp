#include "ui/CMorvexTray.h"

#include <QAction>
#include <QMenu>

namespace ui {

void CMorvexTray::PrepareMenu(QMenu& menu) {
    const std::pair<int, const char16_t*> texts[] = {
        {kShowWindow, u"显示窗口"}, {kHideWindow, u"缩小窗口"}, {kDisconnect, u"断开连接"}};
    for (const auto& [command, text] : texts)
        if (QAction* action = FindCommand(menu, command))
            action->setText(QString::fromUtf16(text));
    // Nothing to disconnect: the item would only claim a tunnel that is not there.
    if (state_ == core::TunnelState::Disconnected) {
        if (QAction* disconnect = FindCommand(menu, kDisconnect)) {
            menu.removeAction(disconnect);
            delete disconnect;
        }
    }
    // The program can end from the tray too, without showing the window first.
    if (FindCommand(menu, kExit) == nullptr) {
        QList<QAction*> actions = menu.actions();
        if (!actions.isEmpty() && !actions.back()->isSeparator())
            menu.addSeparator();
        menu.addAction(QString::fromUtf16(u"退出"))->setData(kExit);
    }
}

int CMorvexTray::LeftClickCommand(const TrayCommandTarget& target) {
    if (std::optional<bool> inView = target.WindowInView())
        return *inView ? kHideWindow : kShowWindow;
    return CSystemTray::LeftClickCommand(target);
}

} // namespace ui
