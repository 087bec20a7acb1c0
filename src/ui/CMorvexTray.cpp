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
}

} // namespace ui
