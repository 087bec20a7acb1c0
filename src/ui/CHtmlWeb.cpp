/*
 * Wraps a web view that loads the given address, or the news page address when none is given.
 */
#include "ui/CHtmlWeb.h"

#include "app/Endpoints.h"

namespace ui {

CHtmlWeb::CHtmlWeb(QWidget* parent) : QWebEngineView(parent) {}

void CHtmlWeb::NavigateNews(const std::u16string& address) {
    const std::u16string target = address.empty() ? app::NewsPageUrl() : address;
    load(QUrl(QString::fromStdU16String(target)));
}

} // namespace ui
