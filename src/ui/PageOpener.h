#pragma once

#include <string>

namespace ui {

// The page text shown when no browser took a page.
inline constexpr std::u16string_view kNoBrowserMessage =
    u"没有找到可以打开网页的浏览器，请在浏览器中打开：\n";

// Hands `url` to the desktop's URL handler (xdg-open; D7OVERE_URL_OPENER names
// another) without waiting. When the handler cannot start or reports that it
// opened nothing (no browser set up), a message box says so and names the page.
void OpenPage(const std::u16string& url);

} // namespace ui
